// Hostile texts through the public calls: every free-text field of a
// service and its answers, the customer record, the active user, service
// and customer keys, and the values of the connect string. Each text comes
// back byte for byte (after the layer's documented trimming of blanks at the
// ends) or is refused with a message and nothing written; no text runs as
// SQL (a canary table and a delete log stay as they were). Runs on SQLite,
// PostgreSQL and MariaDB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability/input_fixture.h"

namespace lyx::input {
namespace {

// The widths of the free-text columns of a service; 0 is unbounded.
struct TextField {
  const char* column;
  size_t width;
  std::string Z1_SERVICE_TYPE::*field;
};
const TextField kFields[] = {
    {"ServiceID", 40, &Z1_SERVICE_TYPE::strServiceID},
    {"Login", 128, &Z1_SERVICE_TYPE::strLogin},
    {"Password", 128, &Z1_SERVICE_TYPE::strPassword},
    {"Name", 255, &Z1_SERVICE_TYPE::strName},
    {"Notes", 0, &Z1_SERVICE_TYPE::strNotes},
    {"CancelReasonCode", 40, &Z1_SERVICE_TYPE::strCancelReasonCode},
    {"DiscountAccountCode", 20, &Z1_SERVICE_TYPE::strDiscountAccountCode},
};
constexpr size_t kResponseWidth = 255;

bool Fits(const std::string& t, size_t width) { return width == 0 || t.size() <= width; }

std::string Printable(const std::string& t) {
  std::string out;
  for (unsigned char c : t)
    if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
    else out += "\\x" + Hex(std::string(1, static_cast<char>(c)));
  return out.size() > 60 ? out.substr(0, 60) + "..." : out;
}

class Injection : public GuardedSampleDb {};

// One new DSL service per text, the text in every free-text field where it
// fits (the login and the service ID made unique by a prefix) and in each of
// the three answers.
TEST_F(Injection, HostileTextsInEveryServiceFieldReadBackOrAreRefused) {
  const std::vector<std::string> texts = HostileTexts();
  ASSERT_EQ(texts.size(), 200u);
  const int64_t before = Count(cdb_, "SELECT COUNT(*) FROM tblService");
  std::map<std::string, std::map<std::string, std::string>> expected;  // key -> column -> bytes
  int accepted = 0, refused = 0;
  std::string refusals;
  Started(cdb_, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = SampleCustomer();
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& t = texts[i];
      SCOPED_TRACE("text " + std::to_string(i) + ": " + Printable(t));
      Z1_SERVICE_TYPE s;
      ASSERT_NO_FATAL_FAILURE(NewMonthly(m, c, "DSL", s));
      for (const TextField& f : kFields) {
        // The login and the service ID are made unique by a prefix, within
        // the width (no two services of a customer share either).
        const bool unique =
            f.field == &Z1_SERVICE_TYPE::strLogin || f.field == &Z1_SERVICE_TYPE::strServiceID;
        const std::string prefix = unique ? "u" + std::to_string(i) + "-" : "";
        s.*f.field = prefix + (Fits(prefix + t, f.width) ? t : "w" + std::to_string(i));
      }
      ASSERT_EQ(s.intNumInfo, 3);
      for (long a = 1; a <= 3; ++a)
        s.info(a).strResponse = Fits(t, kResponseWidth) ? t : "w" + std::to_string(i);
      const Z1_SERVICE_TYPE given = s;
      Services old = Blank(), fresh = Of({s});
      const bool ok = m.UpdateServices(old, fresh, c);
      if (!ok) {
        ++refused;
        EXPECT_NE(m.Message(), "") << "refused without a message";
        EXPECT_FALSE(Clean(t)) << "a well-formed text that fits was refused: " << m.Message();
        refusals += "  " + Printable(t) + ": " + m.Message() + "\n";
        continue;
      }
      ++accepted;
      ASSERT_EQ(fresh.UBound(), 1);
      const Variant key = fresh(1).vntServiceKey;
      Z1_SERVICE_TYPE loaded;
      ASSERT_TRUE(m.LoadService(loaded, key, c)) << m.Message();
      std::string differ;
      for (const TextField& f : kFields)
        if (loaded.*f.field != Stored(given.*f.field))
          differ += std::string(" ") + f.column + " " + Printable(loaded.*f.field);
      ASSERT_EQ(loaded.intNumInfo, 3);
      for (long a = 1; a <= 3; ++a)
        if (loaded.info(a).strResponse != Stored(given.info(a).strResponse))
          differ += " " + loaded.info(a).strServiceInfoCode + " " +
                    Printable(loaded.info(a).strResponse);
      EXPECT_EQ(differ, "") << "read back changed";
      auto& cols = expected[key.ToText().value_or("?")];
      for (const TextField& f : kFields) cols[f.column] = Hex(Stored(given.*f.field));
      cols["Response"] = Hex(Stored(given.info(1).strResponse));
    }

    // The list load hands the same bytes back.
    Services all;
    ASSERT_TRUE(m.LoadAllServices(all, c)) << m.Message();
    int seen = 0;
    for (long i = 1; i <= all.UBound(); ++i) {
      const auto it = expected.find(all(i).vntServiceKey.ToText().value_or(""));
      if (it == expected.end()) continue;
      ++seen;
      EXPECT_EQ(Hex(all(i).strServiceID), it->second["ServiceID"]);
      EXPECT_EQ(Hex(all(i).strLogin), it->second["Login"]);
      EXPECT_EQ(Hex(all(i).strName), it->second["Name"]);
    }
    EXPECT_EQ(seen, static_cast<int>(expected.size()));
  });
  std::printf("[ injection ] %d texts stored and read back, %d refused\n%s", accepted, refused,
              refusals.c_str());

  // The stored bytes, read by the server itself; one row per accepted save.
  EXPECT_EQ(Count(cdb_, "SELECT COUNT(*) FROM tblService"), before + accepted);
  std::string columns;
  for (const TextField& f : kFields) columns += ", " + HexOf(f.column) + " AS h" + f.column;
  for (const std::string& row : Rows(cdb_, "SELECT ServiceKey" + columns +
                                               " FROM tblService WHERE CustomerKey = 3")) {
    const std::string key = row.substr(0, row.find('|'));
    const auto it = expected.find(key);
    if (it == expected.end()) continue;
    std::string want = key;
    for (const TextField& f : kFields) {
      const std::string& h = it->second[f.column];
      want += "|" + h;  // a blank text is stored as Null, read as ""
    }
    EXPECT_EQ(row, want);
  }
  for (const std::string& row :
       Rows(cdb_, "SELECT ServiceKey, " + HexOf("Response") +
                      " AS hResponse FROM tblServiceInfoResponse WHERE ServiceInfoCode = 'INSTALLADDR'")) {
    const std::string key = row.substr(0, row.find('|'));
    const auto it = expected.find(key);
    if (it == expected.end()) continue;
    const std::string& h = it->second["Response"];
    EXPECT_EQ(row, key + "|" + h);
  }
}

// A text one byte beyond its column is refused with a message, or stored
// whole, never cut without one; the text at the width is stored whole.
TEST_F(Injection, TextsBeyondTheirColumnAreNotStoredSilently) {
  std::string silent;
  Started(cdb_, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = SampleCustomer();
    int n = 0;
    for (const TextField& f : kFields) {
      if (f.width == 0) continue;
      for (size_t width : {f.width, f.width + 1}) {
        SCOPED_TRACE(std::string(f.column) + " of " + std::to_string(width));
        Z1_SERVICE_TYPE s;
        ASSERT_NO_FATAL_FAILURE(NewMonthly(m, c, "DSL", s));
        s.strLogin = "long" + std::to_string(++n);
        s.*f.field = std::string(width, 'x');
        const std::string given = s.*f.field;
        const int64_t rows = Count(cdb_, "SELECT COUNT(*) FROM tblService");
        Services old = Blank(), fresh = Of({s});
        const bool ok = m.UpdateServices(old, fresh, c);
        if (width == f.width) {
          ASSERT_TRUE(ok) << m.Message();
        }
        if (!ok) {
          EXPECT_NE(m.Message(), "");
          EXPECT_EQ(Count(cdb_, "SELECT COUNT(*) FROM tblService"), rows) << "written anyway";
          continue;
        }
        Z1_SERVICE_TYPE loaded;
        ASSERT_TRUE(m.LoadService(loaded, fresh(1).vntServiceKey, c)) << m.Message();
        const std::string& back = loaded.*f.field;
        if (width == f.width) {
          EXPECT_EQ(back, given);
        } else if (back.size() < given.size()) {
          EXPECT_NE(m.Message(), "") << "cut without a message";
        } else {
          silent += std::string(f.column) + " (" + std::to_string(f.width) + ") kept " +
                    std::to_string(back.size()) + " bytes; ";
        }
      }
    }
  });
  // SQLite does not enforce column widths: such a text is stored and read
  // back whole (nothing is cut); the servers refuse it with their message.
  if (test::IsServer()) EXPECT_EQ(silent, "");
  else if (!silent.empty()) std::printf("[ injection ] stored whole on SQLite: %s\n", silent.c_str());
}

// The customer record's texts: the ID goes into the automatic service ID
// as it stands; the others are never written (the customer row is reread
// under the lock), so the stored row keeps its texts.
TEST_F(Injection, HostileCustomerTextsAreCopiedIntoServiceIdsAndNeverWritten) {
  const std::vector<std::string> texts = HostileTexts();
  const std::string columns =
      "CustomerID, Name, CustomerType, LanguageCode, CurrencyCode, Status, "
      "ProcessingScheduleID, DiscountAccountCode, TaxCode, LockUserID";
  const std::vector<std::string> row_before =
      Rows(cdb_, "SELECT " + columns + " FROM tblCustomer WHERE CustomerKey = 3");
  std::string garbled;
  Started(cdb_, [&](Main& m) {
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& t = texts[i];
      SCOPED_TRACE("text " + std::to_string(i) + ": " + Printable(t));
      Z1_CUSTOMER_TYPE c = SampleCustomer();
      c.CustomerID = t;
      Z1_SERVICE_TYPE s;
      s.strServiceType = "EMAIL";
      ASSERT_TRUE(m.NewService(s, c)) << m.Message();
      if (s.strServiceID != t + "-001") garbled += "  " + Printable(t) + " -> " + Printable(s.strServiceID) + "\n";
    }
    // A save with hostile texts in every text field of the customer record.
    for (size_t i = 0; i < texts.size(); i += 10) {
      const std::string& t = texts[i];
      Z1_CUSTOMER_TYPE c = SampleCustomer();
      c.TotalServiceCount = static_cast<int32_t>(i);  // each save its own service ID
      Z1_SERVICE_TYPE s;
      ASSERT_NO_FATAL_FAILURE(NewMonthly(m, c, "EMAIL", s));
      s.strLogin = "cust" + std::to_string(i);
      for (std::string* f : {&c.CustomerID, &c.CustomerType, &c.LanguageCode, &c.Status,
                             &c.ProcessingScheduleID, &c.DiscountAccountCode, &c.TaxCode,
                             &c.LockUserID})
        *f = t;
      Services old = Blank(), fresh = Of({s});
      EXPECT_TRUE(m.UpdateServices(old, fresh, c)) << Printable(t) << ": " << m.Message();
    }
  });
  EXPECT_EQ(Rows(cdb_, "SELECT " + columns + " FROM tblCustomer WHERE CustomerKey = 3"),
            row_before);
  EXPECT_EQ(garbled, "") << "customer IDs not copied as they stand";
}

// The active user is written as the creator of new rows and as the lock
// mark; it is stored as given or refused, never run.
TEST_F(Injection, HostileActiveUsersAreStoredAsGiven) {
  const std::vector<std::string> users = {"o'neil", "x'); DELETE FROM lyx_canary; --",
                                          "[[CUSTOMERID]]", "[Customer Key]", "a\\b%_\"c",
                                          "\xc3\xb1" "and\xc3\xba", "; DROP TABLE lyx_canary",
                                          "/* */--", std::string(40, '\'')};
  int n = 0;
  for (const std::string& user : users) {
    SCOPED_TRACE(Printable(user));
    Variant key;
    Started(
        cdb_,
        [&](Main& m) {
          EXPECT_EQ(m.ActiveUser(), user);
          Z1_CUSTOMER_TYPE c = SampleCustomer();
          c.TotalServiceCount = n;  // each save its own service ID
          Z1_SERVICE_TYPE s;
          ASSERT_NO_FATAL_FAILURE(NewMonthly(m, c, "EMAIL", s));
          s.strLogin = "user" + std::to_string(++n);
          Services old = Blank(), fresh = Of({s});
          ASSERT_TRUE(m.UpdateServices(old, fresh, c)) << m.Message();
          key = fresh(1).vntServiceKey;
          EXPECT_EQ(fresh(1).strCreateUserID, user);
        },
        user);
    EXPECT_EQ(Rows(cdb_, "SELECT " + HexOf("CreateUserID") + " FROM tblService WHERE ServiceKey = " +
                             key.ToText().value_or("0")),
              std::vector<std::string>{Hex(user)});
    EXPECT_EQ(Rows(cdb_, "SELECT LockUserID FROM tblCustomer WHERE CustomerKey = 3"),
              std::vector<std::string>{""});  // blank: no lock mark left
  }
}

// Keys given as text are numbers or nothing: no text widens a query.
TEST_F(Injection, HostileKeysSelectNothingElse) {
  const std::vector<std::string> keys = {"1 OR 1=1", "0) OR (1=1", "1; DELETE FROM tblService",
                                         "1,2,3", "(SELECT MAX(ServiceKey) FROM tblService)",
                                         "[Service Key]", "1--", "'1'"};
  const int64_t services = Count(cdb_, "SELECT COUNT(*) FROM tblService");
  Started(cdb_, [&](Main& m) {
    for (const std::string& k : keys) {
      SCOPED_TRACE(k);
      Z1_CUSTOMER_TYPE c = SampleCustomer();
      Z1_SERVICE_TYPE s;
      EXPECT_FALSE(m.LoadService(s, Variant(k), c)) << "loaded service " << s.strServiceID;
      EXPECT_NE(m.Message(), "");
      c.CustomerKey = Variant(k);
      Services all;
      if (m.LoadAllServices(all, c)) EXPECT_LE(all.UBound(), 0) << "services of another customer";
      else EXPECT_NE(m.Message(), "");
    }
  });
  EXPECT_EQ(Count(cdb_, "SELECT COUNT(*) FROM tblService"), services);
}

// Values of the connect string that hold ";", "{" or "}" cannot add or
// replace attributes: each case names a place that would connect if they
// could, and must fail; an odd but real name connects to itself.
TEST_F(Injection, ConnectValuesCannotAddAttributes) {
  const test::TestDatabase& d = cdb_.db;
  struct Case {
    const char* name;
    std::string user, password, server, database;
  };
  std::vector<Case> cases;
  if (test::IsServer()) {
    cases = {
        {"database", d.user, d.password, d.server, "nosuch;DATABASE=" + d.database},
        {"database in braces", d.user, d.password, d.server, "{nosuch};DATABASE={" + d.database + "}"},
        {"user", "nosuch;UID=" + d.user, d.password, d.server, d.database},
        {"password", d.user, "wrong};PWD={" + d.password, d.server, d.database},
        {"server", d.user, d.password, "/nonexistent;SERVER=" + d.server, d.database},
        {"driver in the database", d.user, d.password, d.server,
         "nosuch;DRIVER={SQLite3};DATABASE=" + d.database},
    };
    if (test::IsMariaDb()) {
      // The server setting "host:port" is split in two; neither part may
      // carry attributes of its own.
      const std::string host = d.server.substr(0, d.server.rfind(':'));
      const std::string port = d.server.substr(d.server.rfind(':') + 1);
      cases.push_back({"host", d.user, d.password, "nosuch.invalid;SERVER=" + d.server,
                       d.database});
      cases.push_back({"host and port", d.user, d.password,
                       "nosuch.invalid;SERVER=" + host + ";PORT=" + port, d.database});
    }
  } else {
    const std::string missing = test::ScratchDir() + "/no-such-dir/x.db";
    cases = {
        {"database", "", "", "", missing + ";DATABASE=" + d.database},
        {"database in braces", "", "", "", missing + "};DATABASE={" + d.database},
        {"user", "x;DATABASE=" + d.database, "", "", missing},
        {"password", "", "p;DATABASE=" + d.database, "", missing},
        {"server", "", "", "s};DATABASE={" + d.database, missing},
    };
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::OnFreshThread([&] {
      Main m;
      EXPECT_FALSE(m.Initialize(k.user, k.password, k.server, d.driver, k.database, cdb_.prefix,
                                cdb_.ini_path, "tester"))
          << k.name << ": connected through an added attribute";
      EXPECT_NE(m.Message(), "") << k.name;
    });
  }
  // A real password (a server) or database file name (SQLite) that holds
  // the same characters connects.
  if (test::IsServer()) {
    const std::string role = "lyx_odd_" + std::to_string(getpid());
    const std::string password = "p;w}d{x=1;UID=" + d.user;
    CreateLogin(cdb_, role, password);
    test::OnFreshThread([&] {
      Main m;
      EXPECT_TRUE(m.Initialize(role, password, d.server, d.driver, d.database, cdb_.prefix,
                               cdb_.ini_path, "tester"))
          << m.Message();
    });
    DropLogin(cdb_, role);
  } else {
    namespace fs = std::filesystem;
    const std::string odd = fs::path(d.database).parent_path().string() + "/odd;name{" +
                            std::to_string(getpid()) + "}%x.db";
    for (const char* suffix : {"", "-wal", "-shm"})
      if (fs::exists(d.database + suffix)) fs::rename(d.database + suffix, odd + suffix);
    cdb_.db.database = odd;
    Started(cdb_, [&](Main& m) {
      Services all;
      Z1_CUSTOMER_TYPE c = SampleCustomer();
      c.CustomerKey = int32_t{1};
      EXPECT_TRUE(m.LoadAllServices(all, c)) << m.Message();
    });
  }
}

}  // namespace
}  // namespace lyx::input
