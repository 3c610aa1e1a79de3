'use strict';

/** An error that maps straight onto a JSON reply {"message": ...} with its status. */
class HttpError extends Error
{
    constructor (status, message, headers = {})
    {
        super (message);
        this.status = status;
        this.headers = headers;
    }
}

module.exports = { HttpError };
