-- Upgrade of the tables to version 2, SQLite edition: Records the schema version in a table of
-- its own.
-- Written by tools/schema_gen from schema/tables.json: edit that file, not this one.

-- The versions of these tables this database went through; the largest is its version.
CREATE TABLE tblSchemaVersion (
  Version INTEGER NOT NULL PRIMARY KEY,
  Description VARCHAR(255)
);

INSERT INTO tblSchemaVersion (Version, Description)
VALUES (2, 'Records the schema version in a table of its own.');
