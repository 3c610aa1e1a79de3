'use strict';

const { createServer } = require ('./server');
const { fromEnvironment } = require ('./config');

async function main()
{
    const server = await createServer (fromEnvironment());
    console.log (`listening ${server.url}`);

    const stop = () =>
    {
        server.close().then (() => process.exit (0), () => process.exit (1));
    };
    process.once ('SIGINT', stop);
    process.once ('SIGTERM', stop);
}

main().catch ((error) =>
{
    console.error (`failed to start: ${error.message}`);
    process.exit (1);
});
