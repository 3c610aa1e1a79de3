'use strict';

function register (router)
{
    router.get ('/health', () => ({ status: 200, body: { status: 'ok' } }), { public: true });
}

module.exports = { register };
