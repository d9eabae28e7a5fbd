#pragma once

namespace gavrello {

class SqlConnection;

// The catalogue's versioned schema: a new file (user_version 0) gets the six tables and
// version 1; a file that has a version is used as it is.
void createSchemaIfNew(SqlConnection& connection);

// Created at every start, outside the versioned schema.
void createPendingDeletions(SqlConnection& connection);

} // namespace gavrello
