/*
 * Creates the catalogue's tables on a new database file and sets its schema version, and adds the
 * objects kept outside that version. SqlConnection calls createSchemaIfNew when it first opens the
 * file. A non-zero user_version means the file is used exactly as it stands.
 * createPendingDeletions uses IF NOT EXISTS throughout, so it can run at every start without harm.
 */
#include "catalogue/schema.h"

#include "catalogue/sqlconnection.h"

namespace gavrello {

namespace {

constexpr int kSchemaVersion = 1;

// In creation order.
const char* const kTables[] = {
    R"(CREATE TABLE IF NOT EXISTS "mapped_files" (
  "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  "hash" TEXT NOT NULL,
  "name" TEXT NOT NULL,
  "size" INTEGER NULL,
  "created_at" INTEGER NULL,
  "modified_at" INTEGER NULL,
  "lat" REAL NULL,
  "lng" REAL NULL,
  "media_type" TEXT NOT NULL,
  "has_sidecar" INTEGER NOT NULL DEFAULT 0 CHECK ("has_sidecar" IN (0, 1)),
  "is_starred" INTEGER NOT NULL DEFAULT 0 CHECK ("is_starred" IN (0, 1)),
  "file_description" TEXT NULL,
  "owner_device_id" TEXT NULL,
  UNIQUE ("hash")
))",
    R"(CREATE TABLE IF NOT EXISTS "file_tags" (
  "file_id" TEXT NOT NULL,
  "tag" TEXT NOT NULL,
  PRIMARY KEY ("file_id", "tag")
))",
    R"(CREATE TABLE IF NOT EXISTS "tag_dictionary" (
  "tag" TEXT NOT NULL,
  "category" TEXT NULL,
  "use_count" INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY ("tag")
))",
    R"(CREATE TABLE IF NOT EXISTS "devices" (
  "id" TEXT NOT NULL,
  "name" TEXT NOT NULL,
  "type" TEXT NOT NULL,
  "last_seen" INTEGER NULL,
  "is_trusted" INTEGER NOT NULL DEFAULT 0 CHECK ("is_trusted" IN (0, 1)),
  PRIMARY KEY ("id")
))",
    R"(CREATE TABLE IF NOT EXISTS "file_copies" (
  "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  "mapped_file_id" INTEGER NOT NULL,
  "device_id" TEXT NOT NULL,
  "path" TEXT NOT NULL,
  "folder" TEXT NOT NULL,
  "status" TEXT NOT NULL,
  "volume_id" TEXT NULL,
  "synced_at" INTEGER NOT NULL,
  UNIQUE ("mapped_file_id", "device_id", "path")
))",
    R"(CREATE TABLE IF NOT EXISTS "volumes" (
  "id" TEXT NOT NULL,
  "label" TEXT NOT NULL,
  "alias" TEXT NULL,
  "type" TEXT NOT NULL,
  "root_path" TEXT NOT NULL,
  "serial_number" TEXT NULL,
  "scan_from" TEXT NULL,
  "ignored" INTEGER NOT NULL DEFAULT 0 CHECK ("ignored" IN (0, 1)),
  "last_seen" INTEGER NULL,
  "last_scanned" INTEGER NULL,
  "total_size" INTEGER NULL,
  "free_size" INTEGER NULL,
  "is_backup" INTEGER NOT NULL DEFAULT 0 CHECK ("is_backup" IN (0, 1)),
  "backup_path" TEXT NULL,
  "is_read_only" INTEGER NOT NULL DEFAULT 0 CHECK ("is_read_only" IN (0, 1)),
  PRIMARY KEY ("id")
))",
};

} // namespace

void createSchemaIfNew(SqlConnection& connection)
{
    const SqlRows version = connection.select(QStringLiteral("PRAGMA user_version"));
    if (version.front().values().front().toInteger().value_or(0) != 0)
        return;
    // The tables and the version commit together. If any step fails, everything rolls back and the
    // version stays 0, so the next open creates the schema again instead of trusting a partial
    // one.
    connection.inTransaction([](SqlConnection& c) {
        for (const char* table : kTables)
            c.execute(QString::fromUtf8(table));
        c.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    });
}

void createPendingDeletions(SqlConnection& connection)
{
    // A second start finds the table and both indexes already present and leaves them unchanged.
    connection.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS pending_deletions (hash TEXT PRIMARY KEY, requested_at INTEGER NOT NULL)"));
    // Every file a scan writes first deletes the copy of another content at its path; without
    // this index each of those deletes reads the whole of file_copies.
    connection.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS file_copies_path ON file_copies (path)"));
    // The map's pins and the recent files are read newest first.
    connection.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS mapped_files_created_at ON mapped_files (created_at)"));
}

} // namespace gavrello
