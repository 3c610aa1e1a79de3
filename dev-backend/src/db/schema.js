'use strict';

/**
 * Numbered migrations. The database's PRAGMA user_version holds the number of
 * the last one applied; each runs once, in its own transaction. Never edit a
 * migration that has shipped: add the next one.
 */
const migrations = [
    {
        version: 1,
        name: 'users and sessions',
        sql: `
            CREATE TABLE users (
                id            TEXT PRIMARY KEY,
                username      TEXT NOT NULL UNIQUE COLLATE NOCASE,
                email         TEXT NOT NULL UNIQUE COLLATE NOCASE,
                first_name    TEXT NOT NULL,
                last_name     TEXT NOT NULL,
                password_hash TEXT NOT NULL,
                created_at    TEXT NOT NULL
            );

            -- Only the SHA-256 of a token is kept, so a copy of the database
            -- does not let anyone sign in.
            CREATE TABLE sessions (
                token_hash TEXT PRIMARY KEY,
                user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                hwid       TEXT NOT NULL DEFAULT '',
                created_at TEXT NOT NULL
            );
            CREATE INDEX sessions_user ON sessions(user_id);
        `,
    },
    {
        version: 2,
        name: 'projects, members, activity log and snapshots',
        sql: `
            CREATE TABLE projects (
                id         TEXT PRIMARY KEY,
                name       TEXT NOT NULL,
                owner_id   TEXT NOT NULL REFERENCES users(id),
                -- The latest full project state (JSON) pushed by the owner's
                -- client; NULL until the first push. Snapshots copy it.
                state      TEXT,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );

            CREATE TABLE project_permissions (
                id         TEXT PRIMARY KEY,
                project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                role       TEXT NOT NULL CHECK (role IN ('owner', 'editor', 'viewer', 'commenter')),
                granted_by TEXT NOT NULL REFERENCES users(id),
                granted_at TEXT NOT NULL,
                UNIQUE (project_id, user_id)
            );
            CREATE INDEX project_permissions_user ON project_permissions(user_id);

            -- seq keeps the order in which entries arrived, which timestamps
            -- taken in the same millisecond cannot.
            CREATE TABLE project_activity (
                seq         INTEGER PRIMARY KEY AUTOINCREMENT,
                id          TEXT NOT NULL UNIQUE,
                project_id  TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                user_id     TEXT NOT NULL REFERENCES users(id),
                action_type TEXT NOT NULL,
                description TEXT NOT NULL DEFAULT '',
                metadata    TEXT,
                created_at  TEXT NOT NULL
            );
            CREATE INDEX project_activity_project ON project_activity(project_id, seq);

            CREATE TABLE project_snapshots (
                seq         INTEGER PRIMARY KEY AUTOINCREMENT,
                id          TEXT NOT NULL UNIQUE,
                project_id  TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                created_by  TEXT NOT NULL REFERENCES users(id),
                description TEXT NOT NULL DEFAULT '',
                state       TEXT,
                created_at  TEXT NOT NULL
            );
            CREATE INDEX project_snapshots_project ON project_snapshots(project_id, seq);
        `,
    },
    {
        version: 3,
        name: 'friends, project invitations and clip audio',
        sql: `
            CREATE TABLE friend_requests (
                id          TEXT PRIMARY KEY,
                sender_id   TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                receiver_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                status      TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'rejected')),
                created_at  TEXT NOT NULL,
                updated_at  TEXT NOT NULL
            );
            CREATE INDEX friend_requests_receiver ON friend_requests(receiver_id);

            -- One row per direction, so that a user's friends are one lookup.
            CREATE TABLE friendships (
                id         TEXT PRIMARY KEY,
                user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                friend_id  TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                created_at TEXT NOT NULL,
                UNIQUE (user_id, friend_id)
            );

            CREATE TABLE project_invitations (
                id         TEXT PRIMARY KEY,
                project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                inviter_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                invitee_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                role       TEXT NOT NULL CHECK (role IN ('editor', 'viewer', 'commenter')),
                status     TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'rejected')),
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );
            CREATE INDEX project_invitations_invitee ON project_invitations(invitee_id);
            CREATE INDEX project_invitations_inviter ON project_invitations(inviter_id);

            -- Clip audio registered after its upload to the object store, by content hash.
            CREATE TABLE project_audio (
                project_id        TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                audio_hash        TEXT NOT NULL,
                object_key        TEXT NOT NULL,
                original_filename TEXT NOT NULL DEFAULT '',
                file_size         INTEGER NOT NULL,
                duration_ms       INTEGER NOT NULL,
                sample_rate       INTEGER NOT NULL,
                channels          INTEGER NOT NULL,
                uploaded_by       TEXT NOT NULL REFERENCES users(id),
                created_at        TEXT NOT NULL,
                PRIMARY KEY (project_id, audio_hash)
            );
        `,
    },
    {
        version: 4,
        name: 'failed sign-ins and the live playlist',
        sql: `
            -- Failed sign-ins per user name and per address: the count within the
            -- current window and when the next attempt may be made (ms since 1970).
            -- Kept here, not in the process, so that every server behind one
            -- database shares them.
            CREATE TABLE login_failures (
                key             TEXT PRIMARY KEY,
                failures        INTEGER NOT NULL,
                last_failure_at INTEGER NOT NULL,
                blocked_until   INTEGER NOT NULL
            );

            -- The owner's last full playlist ("/sync" fullSync), sent as project state.
            CREATE TABLE project_live_playlists (
                project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
                playlist   TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );
        `,
    },
    {
        version: 5,
        name: 'cancelled requests, invitation messages, pattern comments and chat',
        sql: `
            -- A sent friend request or invitation may now be cancelled; SQLite cannot
            -- change a CHECK, so both tables are rebuilt with their rows.
            CREATE TABLE friend_requests_new (
                id          TEXT PRIMARY KEY,
                sender_id   TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                receiver_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                status      TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'rejected', 'cancelled')),
                created_at  TEXT NOT NULL,
                updated_at  TEXT NOT NULL
            );
            INSERT INTO friend_requests_new SELECT id, sender_id, receiver_id, status, created_at, updated_at FROM friend_requests;
            DROP TABLE friend_requests;
            ALTER TABLE friend_requests_new RENAME TO friend_requests;
            CREATE INDEX friend_requests_receiver ON friend_requests(receiver_id);
            CREATE INDEX friend_requests_sender ON friend_requests(sender_id);

            CREATE TABLE project_invitations_new (
                id         TEXT PRIMARY KEY,
                project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                inviter_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                invitee_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                role       TEXT NOT NULL CHECK (role IN ('editor', 'viewer', 'commenter')),
                message    TEXT NOT NULL DEFAULT '',
                status     TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'rejected', 'cancelled')),
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );
            INSERT INTO project_invitations_new (id, project_id, inviter_id, invitee_id, role, status, created_at, updated_at)
                SELECT id, project_id, inviter_id, invitee_id, role, status, created_at, updated_at FROM project_invitations;
            DROP TABLE project_invitations;
            ALTER TABLE project_invitations_new RENAME TO project_invitations;
            CREATE INDEX project_invitations_invitee ON project_invitations(invitee_id);
            CREATE INDEX project_invitations_inviter ON project_invitations(inviter_id);

            -- A comment on a pattern, pinned to one clip (track, start bar) or to none (both NULL).
            CREATE TABLE pattern_comments (
                seq          INTEGER PRIMARY KEY AUTOINCREMENT,
                id           TEXT NOT NULL UNIQUE,
                project_id   TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                pattern_name TEXT NOT NULL,
                user_id      TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                comment_text TEXT NOT NULL,
                track        INTEGER,
                start_bar    REAL,
                created_at   TEXT NOT NULL,
                updated_at   TEXT NOT NULL
            );
            CREATE INDEX pattern_comments_project ON pattern_comments(project_id, pattern_name, seq);

            -- Chat between two users; room is the pair's room id (smaller id, "_", larger id).
            CREATE TABLE chat_messages (
                seq         INTEGER PRIMARY KEY AUTOINCREMENT,
                id          TEXT NOT NULL UNIQUE,
                room        TEXT NOT NULL,
                sender_id   TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                receiver_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                message     TEXT NOT NULL,
                created_at  TEXT NOT NULL,
                read_at     TEXT
            );
            CREATE INDEX chat_messages_room ON chat_messages(room, seq);
            CREATE INDEX chat_messages_receiver ON chat_messages(receiver_id, read_at);
        `,
    },
    {
        version: 6,
        name: 'scripted replies for client tests',
        sql: `
            -- Replies that the next matching requests get instead of being handled (test mode only):
            -- by method and path, for one user's requests or (user_id NULL) for anyone's.
            CREATE TABLE test_scripted_replies (
                seq     INTEGER PRIMARY KEY AUTOINCREMENT,
                method  TEXT NOT NULL,
                path    TEXT NOT NULL,
                user_id TEXT REFERENCES users(id) ON DELETE CASCADE,
                status  INTEGER NOT NULL,
                body    TEXT NOT NULL
            );
            CREATE INDEX test_scripted_replies_route ON test_scripted_replies(method, path, seq);
        `,
    },
    {
        version: 7,
        name: 'edit locks',
        sql: `
            -- One short-lived edit lock per project item, held by one user through one "/sync"
            -- socket; kept here so that several server processes agree on the holder.
            CREATE TABLE edit_locks (
                project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                item_id    TEXT NOT NULL,
                item_type  TEXT NOT NULL,
                user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                username   TEXT NOT NULL,
                socket_id  TEXT NOT NULL,
                expires_at INTEGER NOT NULL, -- ms since the Unix epoch
                PRIMARY KEY (project_id, item_id)
            );

            -- Edits that wait for a lock, in order of arrival; one entry per user and item.
            CREATE TABLE edit_lock_queue (
                seq        INTEGER PRIMARY KEY AUTOINCREMENT,
                project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                item_id    TEXT NOT NULL,
                item_type  TEXT NOT NULL,
                user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                username   TEXT NOT NULL,
                socket_id  TEXT NOT NULL,
                edit_data  TEXT NOT NULL,
                UNIQUE (project_id, item_id, user_id)
            );
            CREATE INDEX edit_lock_queue_item ON edit_lock_queue(project_id, item_id, seq);
            CREATE INDEX edit_lock_queue_socket ON edit_lock_queue(socket_id);
        `,
    },
    {
        version: 8,
        name: 'snapshot states stored once, indexes for quotas',
        sql: `
            -- A snapshot names its state by its SHA-256 (sha256_hex, registered by openDatabase):
            -- snapshots of an unchanged project share one copy.
            CREATE TABLE snapshot_states (
                hash  TEXT PRIMARY KEY,
                state TEXT NOT NULL
            );
            INSERT OR IGNORE INTO snapshot_states (hash, state)
                SELECT sha256_hex (state), state FROM project_snapshots WHERE state IS NOT NULL;
            ALTER TABLE project_snapshots ADD COLUMN state_hash TEXT REFERENCES snapshot_states(hash);
            UPDATE project_snapshots SET state_hash = sha256_hex (state) WHERE state IS NOT NULL;
            ALTER TABLE project_snapshots DROP COLUMN state;
            CREATE INDEX project_snapshots_member ON project_snapshots(project_id, created_by, seq);
            CREATE INDEX project_snapshots_state ON project_snapshots(state_hash);
            -- Quotas count pending invitations per project and each member's activity entries.
            CREATE INDEX project_invitations_project ON project_invitations(project_id, status);
            CREATE INDEX project_activity_member ON project_activity(project_id, user_id, seq);
        `,
    },
    {
        version: 9,
        name: 'sessions that expire',
        sql: `
            -- A session ends at expires_at (ms since 1970) unless used before: each use renews it.
            -- Sessions from before get a full lifetime (30 days) from now.
            ALTER TABLE sessions ADD COLUMN expires_at INTEGER NOT NULL DEFAULT 0;
            UPDATE sessions SET expires_at = CAST ((julianday ('now') - 2440587.5) * 86400000 AS INTEGER) + 2592000000;
            CREATE INDEX sessions_expiry ON sessions(expires_at);
        `,
    },
    {
        version: 10,
        name: 'user names by what they look like',
        sql: `
            -- What a user name looks like (its lookalike letters folded); filled in by the user
            -- store, which knows the folding, for users registered before.
            ALTER TABLE users ADD COLUMN username_key TEXT;
            CREATE INDEX users_username_key ON users(username_key);
        `,
    },
    {
        version: 11,
        name: 'ordered edits and the merged project state',
        sql: `
            -- The last sequence number given to an edit of the project.
            CREATE TABLE project_sync (
                project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
                seq        INTEGER NOT NULL
            );

            -- The project's edits as relayed, in order; the oldest go once the state holds them.
            CREATE TABLE project_events (
                project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                seq        INTEGER NOT NULL,
                user_id    TEXT NOT NULL,
                edit_id    TEXT,
                event      TEXT NOT NULL,
                data       TEXT NOT NULL,
                created_at TEXT NOT NULL,
                PRIMARY KEY (project_id, seq)
            );
            CREATE UNIQUE INDEX project_events_edit ON project_events(project_id, user_id, edit_id) WHERE edit_id IS NOT NULL;

            -- The merged project document folded from the events up to revision (a seq).
            CREATE TABLE project_states (
                project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
                revision   INTEGER NOT NULL,
                state      TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );

            -- Snapshots taken from now on keep the merged document and its revision (format 2);
            -- older ones keep a playlist (format 1).
            ALTER TABLE project_snapshots ADD COLUMN format INTEGER NOT NULL DEFAULT 1;
            ALTER TABLE project_snapshots ADD COLUMN revision INTEGER;
        `,
    },
    {
        version: 12,
        name: 'sign-ups by address',
        sql: `
            -- Accounts made in the last hour, by the address (an IPv6 one by its /64) they came from.
            CREATE TABLE sign_ups (
                address    TEXT NOT NULL,
                created_at INTEGER NOT NULL
            );
            CREATE INDEX sign_ups_address ON sign_ups(address, created_at);
        `,
    },
    {
        version: 13,
        name: 'chat messages named by their sender',
        sql: `
            -- The id a sender gave its message: a message sent again after a lost connection is
            -- found by it and stored once.
            ALTER TABLE chat_messages ADD COLUMN client_id TEXT;
            CREATE UNIQUE INDEX chat_messages_client ON chat_messages(sender_id, client_id) WHERE client_id IS NOT NULL;
        `,
    },
    {
        version: 14,
        name: 'edits named by the connection that sent them',
        sql: `
            -- The "/sync" socket an edit came from (none for a restore): a full push holds the edits
            -- its own connection sent before it, and no others, not even its user's.
            ALTER TABLE project_events ADD COLUMN connection_id TEXT;
        `,
    },
    {
        version: 15,
        name: 'ids of edits the log no longer holds',
        sql: `
            -- The ids of a project's newest edits that the log dropped (they are in the state), with
            -- their seq: an edit sent again under its id after a lost acknowledgement is known by it
            -- and not ordered a second time, however far the log was trimmed meanwhile.
            CREATE TABLE project_edit_ids (
                project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                user_id    TEXT NOT NULL,
                edit_id    TEXT NOT NULL,
                seq        INTEGER NOT NULL,
                PRIMARY KEY (project_id, user_id, edit_id)
            ) WITHOUT ROWID;
            CREATE INDEX project_edit_ids_seq ON project_edit_ids(project_id, seq);
        `,
    },
    {
        version: 16,
        name: 'the revision a restore brought back',
        sql: `
            -- The revision of the snapshot a restore brought back (NULL for every other edit): the
            -- edits the restore kept stay known after the snapshot is deleted. Restores from before
            -- take it from their snapshot while it is still there.
            ALTER TABLE project_events ADD COLUMN restored_revision INTEGER;
            UPDATE project_events SET restored_revision = (
                SELECT s.revision FROM project_snapshots s
                WHERE s.project_id = project_events.project_id AND s.id = json_extract (project_events.data, '$.restoredSnapshotId'))
            WHERE event = 'projectState' AND json_valid (data);
        `,
    },
];

module.exports = { migrations };
