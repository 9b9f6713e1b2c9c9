// Fixture of the event tests: one database per test program with a catalogue
// that routes work orders every way, a component per test thread, service
// records made to measure and an independent reader of tblEvent rows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "customers/working_customer.h"
#include "database/db_connection.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/query_params.h"
#include "events/db_event.h"
#include "interface/main.h"
#include "interface/messages.h"
#include "services/service_record.h"
#include "tests/support/component_db.h"
#include "tests/support/triggers.h"

namespace lyx {

inline void PrintTo(const Variant& v, std::ostream* os) {
  if (v.IsNull()) *os << "Null";
  else if (v.IsEmpty()) *os << "Empty";
  else *os << v.ToText().value_or("?");
}

namespace evt {

inline constexpr const char* kPassword = "s3cret!Pw";

inline std::vector<std::string> CatalogueSql() {
  std::vector<std::string> sql = {
      "INSERT INTO tblServicePeriod (ServicePeriod, Description, ServiceInterval, "
      "ServiceIntervalUnit) VALUES ('1M', 'One month', 1, 'M')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('G', 1, 'All')",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('G', 1, 'NET')",
      // NET: an account service, opened by a user, changed by a group, closed by the system.
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, OpenAssignmentType, OpenAssignee, "
      "ModifyAssignmentType, ModifyAssignee, CloseAssignmentType, CloseAssignee) "
      "VALUES ('NET', 1, 'U', 'prov', 'G', 'noc', 'S', 'ignored')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, OpenAssignmentType, OpenAssignee, "
      "ModifyAssignmentType, CloseAssignmentType, CloseAssignee) "
      "VALUES ('MAIL', 0, 'A', 'ignored', 'A', 'U', 'mailadm')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('PLAIN', 1)",
      "INSERT INTO tblServiceType (ServiceType, OpenAssignmentType, ModifyAssignmentType, "
      "CloseAssignmentType) VALUES ('NOBODY', 'U', 'U', 'G')",
      "INSERT INTO tblServiceType (ServiceType, SwitchOperation, OpenAssignmentType, "
      "OpenAssignee, ModifyAssignmentType, ModifyAssignee, CloseAssignmentType, CloseAssignee) "
      "VALUES ('SWITCH', 'P', 'U', 'x', 'U', 'x', 'U', 'x')",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, Description, ModifyEventFlag) "
      "VALUES ('SPEED', 'Speed', 1)",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, Description, ModifyEventFlag) "
      "VALUES ('COLOR', 'Colour', 0)",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, Description, ModifyEventFlag) "
      "VALUES ('QUOTA', 'Mailbox quota', 1)",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('NET', 1, 'SPEED')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('NET', 2, 'COLOR')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('MAIL', 1, 'QUOTA')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('MAIL', 2, 'SPEED')",
      "INSERT INTO tblReseller (ResellerKey, ResellerID, Description) VALUES (7, 'RS7', 'Seven')",
  };
  for (const char* c : {"SVCOPEN", "SVCMOD", "SVCCLOSE", "SVCSUSP", "SVCUNSUSP", "OTHER"})
    sql.push_back(std::string("INSERT INTO tblEventClass (EventClass, Description) VALUES ('") +
                  c + "', '" + c + "')");
  // A work order whose notes say "refuse-me" is refused by the database,
  // which on PostgreSQL quotes the whole text in its error.
  if (test::IsPostgres()) {
    sql.push_back(
        "CREATE FUNCTION refuse_event() RETURNS trigger AS $$ BEGIN IF NEW.Notes LIKE "
        "'%refuse-me%' THEN RAISE EXCEPTION 'refused: %', NEW.Notes; END IF; RETURN NEW; END "
        "$$ LANGUAGE plpgsql");
    sql.push_back(
        "CREATE TRIGGER refuse_event BEFORE INSERT OR UPDATE ON tblEvent FOR EACH ROW EXECUTE "
        "FUNCTION refuse_event()");
  } else {
    for (const std::string& refusal : test::CreateRefusalSql(
             {"refuse_event", "tblEvent", "INSERT", "NEW.Notes LIKE '%refuse-me%'", "refused"}))
      sql.push_back(refusal);
  }
  return sql;
}

// The database of this test program, created on first use, dropped at exit.
inline const test::ComponentDb& EventsDb() {
  struct Holder {
    test::ComponentDb cdb;
    Holder() {
      test::ComponentDbOptions o;
      o.sample_data = false;
      o.sql = CatalogueSql();
      cdb = test::CreateComponentDb(o);
    }
    ~Holder() { test::DropComponentDb(cdb); }
  };
  static Holder holder;
  return holder.cdb;
}

inline void Sql(const std::string& sql) {
  ASSERT_EQ(test::ExecuteSql(EventsDb().db, sql), "") << sql;
}

// Runs the body on a fresh thread with the component started on the
// database, the service and event tables empty and customer C1001 taken.
inline void OnComponent(const std::function<void()>& body) {
  Sql("DELETE FROM tblEvent");
  Sql("DELETE FROM tblService");
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, EventsDb())) << component.Message();
    ClearMessage();
    WorkingCustomer().CustomerKey = int32_t{1};
    WorkingCustomer().CustomerID = "C1001";
    body();
  });
}

inline Variant Day(int y, int m, int d) { return Date::FromYmd(y, m, d); }
inline Variant FromToday(int days) { return Date::Today().AddDays(days); }

// An active account service of type NET with two answers.
inline WorkingService Net(int32_t key, std::string id = "C1001-001") {
  WorkingService r;
  r.vntServiceKey = key;
  r.vntOriginalServiceKey = key;
  r.strServiceID = std::move(id);
  r.vntParentServiceKey = Null;
  r.strServiceType = "NET";
  r.strStatus = "A";
  r.blnAccountFlag = true;
  r.vntResellerKey = int32_t{7};
  r.vntStartDate = Day(2024, 1, 15);
  r.vntEndDate = Null;
  r.vntLastChargeDate = Null;
  r.strLogin = "jdoe";
  r.strPassword = kPassword;
  r.strName = "John Doe";
  r.intNumInfo = 2;
  r.info = Array<InfoAnswer>(1, 2);
  r.info(1) = {Null, Null, "10M"};
  r.info(2) = {Null, Null, "red"};
  r.blnLoaded = true;
  return r;
}

// Net(101), or the given record, changed by f.
inline WorkingService Edited(const std::function<void(WorkingService&)>& f,
                             WorkingService r = Net(101)) {
  f(r);
  return r;
}

// The service section of Net(key) as its work orders show it.
inline std::string NetLines(const std::string& id = "C1001-001",
                            const std::string& password = kPassword) {
  return "[Service]\r\nCustomer ID=C1001\r\nReseller ID=RS7\r\nService ID=" + id +
         "\r\nService Type=NET\r\nLogin=jdoe\r\nPassword=" + password +
         "\r\nAccount Name=John Doe\r\nSpeed=10M\r\nColour=red\r\n";
}

// Sets the snapshot and working lists, the ordered list in working order
// and the key index.
inline void SetLists(std::vector<WorkingService> snapshot, std::vector<WorkingService> working) {
  ServiceState& s = Services();
  s.snapshot = std::move(snapshot);
  s.working = std::move(working);
  s.ordered.clear();
  for (size_t i = 0; i < s.working.size(); ++i) {
    s.working[i].intWorkIndex = static_cast<int32_t>(i + 1);
    s.ordered.push_back(static_cast<int32_t>(i + 1));
  }
  RebuildKeyIndex();
}

// A stored work order written the way other parts of the system write them.
inline void InsertEvent(int32_t service_key, const std::string& event_class,
                        const std::string& event_date, const std::string& notes,
                        const std::string& status = "T") {
  Sql("INSERT INTO tblEvent (ServiceKey, Type, Status, SubType, EventClass, EventDate, DueDate, "
      "SortingDate, Notes) VALUES (" + std::to_string(service_key) + ", 'S', '" + status +
      "', 'X', '" + event_class + "', " + event_date + ", " + event_date + ", " + event_date +
      ", '" + notes + "')");
}

// The stored work orders in key order, read column by column.
inline std::vector<Z1_EVENT_TYPE> StoredEvents() {
  std::vector<Z1_EVENT_TYPE> out;
  db::QueryRecord q;
  EXPECT_EQ(db::BuildQuery(0, q, "SELECT * FROM tblEvent ORDER BY EventKey"), 0);
  const int16_t rs = db::Query(lyxrtStatic, q);
  EXPECT_GT(rs, 0);
  auto text = [rs](const char* name, int16_t type = lyxdtString) {
    Variant v;
    EXPECT_EQ(db::GetField(rs, name, type, v), 0) << name;
    return v.ToText().value_or("?");
  };
  auto value = [rs](const char* name, int16_t type) {
    Variant v;
    EXPECT_EQ(db::GetField(rs, name, type, v), 0) << name;
    return v;
  };
  for (; rs > 0 && !db::IsEOF(rs); db::MoveNext(rs)) {
    Z1_EVENT_TYPE e;
    e.EventKey = value("EventKey", lyxdtKey);
    e.CustomerKey = value("CustomerKey", lyxdtKeyRef);
    e.CustomerID = text("CustomerID");
    e.ServiceKey = value("ServiceKey", lyxdtKeyRef);
    e.OriginalServiceKey = value("OriginalServiceKey", lyxdtKeyRef);
    e.SortingDate = value("SortingDate", lyxdtDate);
    e.Status = text("Status");
    e.Type = text("Type");
    e.SubType = text("SubType");
    e.AssignmentType = text("AssignmentType");
    e.Assignee = text("Assignee");
    e.Priority = text("Priority");
    e.EventClass = text("EventClass");
    e.TimeToComplete = value("TimeToComplete", lyxdtLong);
    e.BillStatus = text("BillStatus");
    e.ProcessStatus = text("ProcessStatus");
    e.EntryDate = value("EntryDate", lyxdtDate);
    e.EventDate = value("EventDate", lyxdtDate);
    e.DueDate = value("DueDate", lyxdtDate);
    e.CompletionDate = value("CompletionDate", lyxdtDate);
    e.EntryUserID = text("EntryUserID");
    e.CompletionUserID = text("CompletionUserID");
    e.Notes = text("Notes", lyxdtMemo);
    e.Resolution = text("Resolution", lyxdtMemo);
    out.push_back(std::move(e));
  }
  db::CloseResultset(rs);
  return out;
}

// Holds one tblEvent row in edit mode, inside a transaction of another
// session, from construction until Release.
class HeldEvent {
 public:
  explicit HeldEvent(int32_t event_key) {
    thread_ = std::thread([this, event_key] {
      Main component;
      bool ok = test::InitializeOn(component, EventsDb(), "holder") && db::BeginTrans(0) == 0;
      db::QueryRecord q;
      ok = ok && db::BuildQuery(0, q, "SELECT * FROM tblEvent WHERE EventKey = " +
                                          std::to_string(event_key)) == 0;
      const int16_t rs = ok ? db::Query(lyxrtExclusiveKeyset, q) : -1;
      locked_.set_value(rs > 0 && db::Edit(rs, -1) == 0);
      release_.get_future().wait();
      db::CloseResultset(rs);
      db::RollbackTrans(0);
    });
    held_ = locked_.get_future().get();
  }
  ~HeldEvent() { Release(); }
  bool held() const { return held_; }
  void Release() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<bool> locked_;
  std::promise<void> release_;
  std::thread thread_;
  bool held_ = false;
};

// The key of the one stored row whose notes are the text.
inline int32_t EventKeyOf(const std::string& notes) {
  for (const Z1_EVENT_TYPE& e : StoredEvents())
    if (e.Notes == notes) return e.EventKey.ToLong().value_or(0);
  return 0;
}

// Every field of two records, named in the failure.
inline void ExpectSameEvent(const Z1_EVENT_TYPE& a, const Z1_EVENT_TYPE& b) {
#define LYX_SAME(f) EXPECT_EQ(a.f, b.f) << #f
  LYX_SAME(EventKey); LYX_SAME(CustomerKey); LYX_SAME(CustomerID); LYX_SAME(ServiceKey);
  LYX_SAME(OriginalServiceKey); LYX_SAME(SortingDate); LYX_SAME(Status); LYX_SAME(Type);
  LYX_SAME(SubType); LYX_SAME(AssignmentType); LYX_SAME(Assignee); LYX_SAME(Priority);
  LYX_SAME(EventClass); LYX_SAME(TimeToComplete); LYX_SAME(BillStatus); LYX_SAME(ProcessStatus);
  LYX_SAME(EntryDate); LYX_SAME(EventDate); LYX_SAME(DueDate); LYX_SAME(CompletionDate);
  LYX_SAME(EntryUserID); LYX_SAME(CompletionUserID); LYX_SAME(Notes); LYX_SAME(Resolution);
#undef LYX_SAME
}

// The first entry of the message text.
inline std::string FirstMessage() {
  const std::string& m = MessageText();
  return m.substr(0, m.find("\r\n"));
}

}  // namespace evt
}  // namespace lyx
