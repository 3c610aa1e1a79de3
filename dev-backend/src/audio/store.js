'use strict';

/** SQL for clip audio registered in projects. */
function audioStore (db)
{
    const selectAudio = db.prepare ('SELECT * FROM project_audio WHERE project_id = ? AND audio_hash = ?');
    const selectByKey = db.prepare ('SELECT 1 FROM project_audio WHERE object_key = ? LIMIT 1');
    const insertAudio = db.prepare (`
        INSERT OR IGNORE INTO project_audio (project_id, audio_hash, object_key, original_filename, file_size,
                                             duration_ms, sample_rate, channels, uploaded_by, created_at)
        VALUES (@project_id, @audio_hash, @object_key, @original_filename, @file_size,
                @duration_ms, @sample_rate, @channels, @uploaded_by, @created_at)`);

    return {
        find: (projectId, hash) => selectAudio.get (projectId, hash),
        add: (row) => insertAudio.run (row),
        /** True once an object is registered: its bytes are then fixed. */
        isRegisteredKey: (objectKey) => selectByKey.get (objectKey) !== undefined,
    };
}

module.exports = { audioStore };
