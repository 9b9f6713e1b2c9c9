// lyxsvc init: creates a new database for the component from the schema
// folder, with the sample data or with the few rows a start-up needs, and
// writes a settings (INI) file that matches it.
//
// SQLite: the database is built in a scratch file beside the target and
// moved into place only when every statement has run, so a failed init
// leaves no file behind and --force replaces an existing file in one step.
// The file is readable and writable by its owner only (mode 0600).
// A database server (PostgreSQL, MariaDB; the driver decides): the tables
// are created in the existing database named by --database, schema and rows
// in one transaction; tables that exist already make the init fail and stay
// as they were (--force does not drop them). Where CREATE TABLE commits by
// itself (MariaDB), a failure after the schema drops the tables the init
// created, so that a failed init leaves nothing behind there either.
// The settings file is written last, after the database is committed.
// The database work runs on a thread of its own: the database layer it
// starts there (its state is per thread) ends with it, so the calling
// thread's layer, and a component started on it later, never see the
// scratch file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "database/dialect.h"
#include "database/schema_setup.h"
#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/db_reader.h"
#include "tools/lyxsvc/init_command.h"
#include "tools/lyxsvc/installed_folders.h"

namespace lyx::cli {
namespace {

namespace fs = std::filesystem;

// Rows a start-up needs besides the tables: the work-order classes that the
// settings file's [Event] section names, and the least catalogue the loaders
// accept (a period, a type group with one member, that type sold monthly).
constexpr const char* kStarterRows = R"sql(
INSERT INTO tblEventClass (EventClass, Description, Status, BillStatus)
VALUES ('SVCOPEN', 'Service open', 'A', 'N');
INSERT INTO tblEventClass (EventClass, Description, Status, BillStatus)
VALUES ('SVCMOD', 'Service modify', 'A', 'N');
INSERT INTO tblEventClass (EventClass, Description, Status, BillStatus)
VALUES ('SVCCLOSE', 'Service close', 'A', 'N');
INSERT INTO tblEventClass (EventClass, Description, Status, BillStatus)
VALUES ('SVCSUSP', 'Service suspend', 'A', 'N');
INSERT INTO tblEventClass (EventClass, Description, Status, BillStatus)
VALUES ('SVCUNSUSP', 'Service unsuspend', 'A', 'N');
INSERT INTO tblServicePeriod (ServicePeriod, Description, ServiceInterval, ServiceIntervalUnit)
VALUES ('1M', 'One month', 1, 'M');
INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description)
VALUES ('GENERAL', 1, 'Services');
INSERT INTO tblServiceType (ServiceType, AccountFlag, Description, PackageID)
VALUES ('BASIC', 0, 'Basic service', '');
INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType)
VALUES ('GENERAL', 1, 'BASIC');
INSERT INTO tblServicePeriodMap (ServiceType, ServicePeriod) VALUES ('BASIC', '1M');
)sql";

constexpr const char* kStarterIni = R"ini(; Settings of the service component, written by lyxsvc init.
; A missing key takes its default; flags are 0 (off) or any other number (on).

[CustomerService]
; Numbering of new services from the customer's service counter, for
; example C1001-001 with the format [[CUSTOMERID]]-000 (default 0, 1, empty).
AutoNumberServiceID=1
AutoNumberTopLevelServiceID=1
AutoNumberServiceIDFormat=[[CUSTOMERID]]-000
; Days after its end date during which a login stays reserved (default 0).
LoginReuseDelay=0
; Collection and bill run dates after posting new charges: 0 leaves them,
; 1 and 2 bring them forward (default 2).
UpdateSchedule=2

[ChargePosting]
; 1 charges the reopened copy of an unsuspended service (default 1).
UnSuspendCharge=1

[Event]
; Work-order classes (tblEventClass) of the service events. Start-up fails
; when one is empty or names no class of the table.
ServiceOpen=SVCOPEN
ServiceModify=SVCMOD
ServiceClose=SVCCLOSE
ServiceSuspend=SVCSUSP
ServiceUnsuspend=SVCUNSUSP

[Rounding]
; Taxes: 0 down, 1 to the nearest, 2 up (default 1).
Taxes=1

[ServiceObject]
; 1 lets a save take over a customer that another user has locked (default 0).
OverrideCustomerLock=0
)ini";

// Why the init stopped and the exit status that goes with it.
struct Failure {
  int status = 0;
  std::string text;
  explicit operator bool() const { return status != 0; }
};

Failure Fail(int status, std::string text) { return Failure{status, std::move(text)}; }

// One line, without the password: driver and schema diagnostics may span
// lines, and no text of the tool may show a secret.
std::string Printable(std::string text, const std::string& password) {
  if (!password.empty())
    for (size_t at; (at = text.find(password)) != std::string::npos;)
      text.replace(at, password.size(), "***");
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Runs one statement on the connection; false with the reason in error.
bool Execute(SqlConnection& con, const std::string& sql, std::string& error) {
  int64_t changed = 0;
  return con.Execute(sql, {}, 0, changed, error);
}

bool ReadFile(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// A scratch name beside the target, unique to this process.
fs::path ScratchBeside(const fs::path& target) {
  return target.parent_path() /
         ("." + target.filename().string() + ".init-" + std::to_string(::getpid()));
}

// Creates the empty SQLite file readable and writable by its owner only,
// whatever the umask: it holds the service passwords. SQLite gives the
// -journal, -wal and -shm files beside it the mode of the database file.
bool CreateOwnerOnlyFile(const fs::path& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  if (!ok) error = std::strerror(errno);
  ::close(fd);
  return ok;
}

// Checks that need no database: the options, the schema files, the
// password, and what would be overwritten.
Failure CheckInput(const InitOptions& o, const std::string& schema_dir,
                   const std::string& backend) {
  const ConnectionOptions& c = o.connection;
  if (!schema::IsValidPrefix(c.prefix))
    return Fail(2, "Bad table prefix '" + c.prefix +
                       "': a letter, then letters, digits or _, at most 20 characters");
  std::string error;
  if (!CheckConnection(c, true, error)) return Fail(2, error);

  std::error_code ec;
  if (!fs::is_directory(schema_dir, ec))
    return Fail(2, "The schema folder " + schema_dir + " does not exist");
  const fs::path schema_file = fs::path(schema_dir) / backend / "schema.sql";
  if (!IsRegularFile(schema_file))
    return Fail(2, "The schema folder " + schema_dir + " has no " + backend + "/schema.sql");
  if (o.sample) {
    if (!IsRegularFile(schema::DataFilePath(schema_dir, backend, "sample.sql")))
      return Fail(2, "The schema folder " + schema_dir + " has no sample/sample.sql");
    if (!IsRegularFile(fs::path(schema_dir) / "sample" / "LyxService63S.ini"))
      return Fail(2, "The schema folder " + schema_dir + " has no sample/LyxService63S.ini");
  }

  const fs::path ini = fs::absolute(c.ini_file);
  if (fs::is_directory(ini, ec)) return Fail(2, "The settings file " + ini.string() + " is a folder");
  if (fs::exists(ini, ec) && !o.force)
    return Fail(1, "The settings file " + ini.string() + " exists; --force replaces it");
  if (!c.IsServer()) {
    const fs::path db = fs::absolute(c.db_file);
    if (fs::is_directory(db, ec)) return Fail(2, "The database file " + db.string() + " is a folder");
    if (fs::exists(db, ec) && !o.force)
      return Fail(1, "The database file " + db.string() + " exists; --force replaces it");
    if (!fs::is_directory(db.parent_path(), ec))
      return Fail(1, "Cannot create the database file " + db.string() + ": no folder " +
                         db.parent_path().string());
  }
  return {};
}

// The tables the schema file creates, with the prefix, in the order it
// creates them.
std::vector<std::string> SchemaTables(const std::string& schema_dir, const std::string& backend,
                                      const std::string& prefix) {
  std::string script;
  if (!ReadFile(fs::path(schema_dir) / backend / "schema.sql", script)) return {};
  std::vector<std::string> tables;
  for (const std::string& sql : schema::SplitStatements(script)) {
    const std::string table = schema::CreatedTable(schema::ApplyTablePrefix(sql, prefix));
    if (!table.empty()) tables.push_back(table);
  }
  return tables;
}

// Where CREATE TABLE commits by itself, the tables of a schema that ran
// through stay when a later step fails; they are all new (a table that
// existed would have stopped the schema), so they are dropped again.
void DropNewTables(SqlConnection& con, const std::string& schema_dir,
                   const std::string& backend, const std::string& prefix) {
  if (db::DialectForSchemaFolder(backend)->TransactionalDdl()) return;
  std::string ignored;
  con.End(false, ignored);
  const std::vector<std::string> tables = SchemaTables(schema_dir, backend, prefix);
  for (auto it = tables.rbegin(); it != tables.rend(); ++it)
    Execute(con, "DROP TABLE IF EXISTS " + *it, ignored);
}

// The sample data or the starter rows, not yet committed.
Failure AddRows(SqlConnection& con, const InitOptions& o, const std::string& schema_dir,
                const std::string& backend, int& statements) {
  const schema::SetupOptions so{schema_dir, backend, o.connection.prefix};
  if (o.sample) {
    const schema::SetupResult r = schema::LoadDataFileOn(
        con.handle(), so, schema::DataFilePath(schema_dir, backend, "sample.sql"));
    if (r.status != schema::kOk) return Fail(1, "Cannot load the sample data: " + r.error);
    statements += r.statements;
    return {};
  }
  for (const std::string& sql : schema::SplitStatements(kStarterRows)) {
    std::string error;
    if (!Execute(con, schema::ApplyTablePrefix(sql, o.connection.prefix), error))
      return Fail(1, "Cannot add the starter rows: " + error);
    ++statements;
  }
  return {};
}

// Schema and rows on an open connection, not yet committed.
Failure Populate(SqlConnection& con, const InitOptions& o, const std::string& schema_dir,
                 const std::string& backend, int& statements) {
  const schema::SetupOptions so{schema_dir, backend, o.connection.prefix};
  const schema::SetupResult r = schema::CreateSchemaOn(con.handle(), so);
  if (r.status != schema::kOk) return Fail(1, "Cannot create the tables: " + r.error);
  statements = r.statements;
  const Failure f = AddRows(con, o, schema_dir, backend, statements);
  if (f) DropNewTables(con, schema_dir, backend, o.connection.prefix);
  return f;
}

// Schema and rows on a connection to the target, committed together; on
// a thread of its own (see the top of the file).
Failure FillDatabase(const InitOptions& o, const ConnectionOptions& target,
                     const std::string& password, const std::string& schema_dir,
                     const std::string& backend, int& statements) {
  const ConnectionOptions& c = o.connection;
  SqlConnection con;
  std::string error;
  if (!con.Open(target, password, error) || !con.Begin(error)) {
    const std::string what =
        c.IsServer() ? "database " + c.database + " on " + c.server
                     : fs::absolute(c.db_file).string();
    const std::string reason = error.substr(error.find(": ") == std::string::npos
                                                ? 0
                                                : error.find(": ") + 2);
    return Fail(1, "Cannot connect to " + what + ": " + reason);
  }
  if (Failure f = Populate(con, o, schema_dir, backend, statements)) {
    std::string ignored;
    con.End(false, ignored);
    return f;
  }
  if (!con.End(true, error)) {
    DropNewTables(con, schema_dir, backend, c.prefix);
    return Fail(1, "Cannot commit the new tables: " + error);
  }
  return {};
}

Failure RunInit(const InitOptions& o, std::ostream& out) {
  const ConnectionOptions& c = o.connection;
  const std::string backend = c.Backend();
  const std::string schema_dir = FindSchemaFolder(o.schema_dir);
  if (Failure f = CheckInput(o, schema_dir, backend)) return f;

  std::string password, error;
  if (!ReadPassword(c, password, error)) return Fail(2, error);
  auto fail = [&](int status, const std::string& text) {
    return Fail(status, Printable(text, password));
  };

  // The settings file goes to a scratch file first, so that a folder that
  // cannot be written stops the init before the database is touched.
  std::string ini_text = kStarterIni;
  if (o.sample && !ReadFile(fs::path(schema_dir) / "sample" / "LyxService63S.ini", ini_text))
    return fail(2, "Cannot read " + schema_dir + "/sample/LyxService63S.ini");
  const fs::path ini = fs::absolute(c.ini_file);
  const fs::path ini_scratch = ScratchBeside(ini);
  {
    std::ofstream file(ini_scratch, std::ios::binary | std::ios::trunc);
    file << ini_text;
    file.close();
    if (!file) {
      RemoveQuietly(ini_scratch);
      return fail(1, "Cannot write the settings file " + ini.string());
    }
  }

  ConnectionOptions target = c;
  fs::path db_file, db_scratch;
  if (!c.IsServer()) {
    db_file = fs::absolute(c.db_file);
    db_scratch = ScratchBeside(db_file);
    RemoveQuietly(db_scratch);
    target.db_file = db_scratch.string();
  }
  auto discard = [&] {
    RemoveQuietly(ini_scratch);
    if (!db_scratch.empty()) {
      RemoveQuietly(db_scratch);
      for (const char* suffix : {"-journal", "-wal", "-shm"})
        RemoveQuietly(db_scratch.string() + suffix);
    }
  };
  if (!db_scratch.empty() && !CreateOwnerOnlyFile(db_scratch, error)) {
    discard();
    return fail(1, "Cannot create the database file " + db_file.string() + ": " + error);
  }

  int statements = 0;
  Failure failed;
  std::thread([&] { failed = FillDatabase(o, target, password, schema_dir, backend, statements); })
      .join();
  if (failed) {
    discard();
    return fail(failed.status, failed.text);
  }

  std::error_code ec;
  if (!c.IsServer()) {
    // A journal left by an earlier database of that name would be applied
    // to the new file.
    RemoveQuietly(db_file.string() + "-journal");
    RemoveQuietly(db_file.string() + "-wal");
    RemoveQuietly(db_file.string() + "-shm");
    fs::rename(db_scratch, db_file, ec);
    if (ec) {
      discard();
      return fail(1, "Cannot move the new database to " + db_file.string() + ": " + ec.message());
    }
  }
  fs::rename(ini_scratch, ini, ec);
  if (ec) {
    RemoveQuietly(ini_scratch);
    return fail(1, "The database is ready, but the settings file " + ini.string() +
                       " cannot be written: " + ec.message());
  }

  const std::string where =
      c.IsServer() ? std::string(db::DialectForSchemaFolder(backend)->Name()) + " database " +
                         c.database + " on " + c.server
                   : "SQLite database " + db_file.string();
  out << "Created " << where << (c.prefix.empty() ? "" : " (table prefix " + c.prefix + ")")
      << " with " << (o.sample ? "the sample data" : "the starter rows") << ", " << statements
      << " statements, from the schema folder " << fs::path(schema_dir).lexically_normal().string()
      << "\n";
  out << "Settings: " << ini.string() << "\n";
  return {};
}

}  // namespace

int InitDatabase(const InitOptions& options, std::ostream& out, std::string& error) {
  const Failure f = RunInit(options, out);
  error = f.text;
  return f.status;
}

void AddInitCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<InitOptions>();
  CLI::App* command = app.add_subcommand(
      "init",
      "Create a new database (SQLite file, or the tables in an existing PostgreSQL or MariaDB "
      "database) and a settings file for it");
  AddConnectionOptions(*command, options->connection);
  command->add_flag("--sample", options->sample,
                    "load the sample data and write its settings file (else the starter rows "
                    "and a minimal settings file)");
  command->add_flag("--force", options->force,
                    "replace an existing SQLite file and settings file (the tables of a "
                    "server database are never replaced)");
  command->add_option("--schema", options->schema_dir,
                      "schema folder (default: the installed one, else the source tree's)");
  command->callback([options, &status] {
    std::string error;
    status = InitDatabase(*options, std::cout, error);
    if (status != 0) std::cerr << "lyxsvc init: " << error << "\n";
  });
}

}  // namespace lyx::cli
