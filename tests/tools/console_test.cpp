// The web console of lyxsvc serve in headless Chromium, driven over
// WebDriver (webdriver.h) on the sample data: a clerk signs in with the
// keyboard, finds the demo customer, orders a web hosting service with its
// answers, meets a validation message next to its field, prices and saves
// it, posts its charges after the preview (a double click posts once),
// suspends and closes it, and the rows in the database show it all, with
// the work orders naming the clerk. A viewer sees no write button, and a
// refusal shows the component's message. With LYX_CONSOLE_SCREENSHOTS=DIR
// the main screens are written there as PNG (docs/console/ holds them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <httplib.h>

#include "database/schema_setup.h"
#include "tests/support/component_db.h"
#include "tests/tools/serve_process.h"
#include "tests/tools/tool_options.h"
#include "tests/tools/webdriver.h"

namespace lyx {
namespace {

using cli::Json;
using test::ComponentDb;
using test::QueryScalar;
using test::WebDriver;


// A JavaScript string literal of the text.
std::string Js(const std::string& text) { return Json(text).dump(); }

// The console in a browser, on a server of the sample data.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The ctest entries console and console_postgres run these; the tools
    // entries leave them out, so that a GTEST_FILTER given to those holds.
    if (!std::getenv("LYX_TEST_CONSOLE"))
      GTEST_SKIP() << "the browser tests run as the ctest tests console and console_postgres "
                      "(LYX_TEST_CONSOLE=1)";
    if (!test::BrowserAvailable(why)) {
      // CI installs the browser: there a missing one is a fault, not a skip.
      if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << why;
      GTEST_SKIP() << why;
    }
    if (test::Backend() == "mariadb" || std::getenv("LYX_TEST_CLIENT"))
      GTEST_SKIP() << "the console tests run on SQLite and PostgreSQL through their own clients";
    cdb_ = test::CreateComponentDb();
    server_ = std::make_unique<test::ServeProcess>(cdb_);
    ASSERT_GT(server_->port(), 0) << server_->Log();
    ASSERT_TRUE(browser_.Start(1200, 900, why)) << why;
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());
  }

  // Writes the page as DIR/name.png when LYX_CONSOLE_SCREENSHOTS names DIR.
  void Shot(const std::string& name) {
    const char* dir = std::getenv("LYX_CONSOLE_SCREENSHOTS");
    if (dir && *dir) EXPECT_TRUE(browser_.Screenshot(std::string(dir) + "/" + name + ".png"));
  }
  void Wait(const std::string& script) {
    ASSERT_TRUE(browser_.WaitFor(script)) << browser_.error();
  }
  void Click(const std::string& css) {
    ASSERT_TRUE(browser_.Click(browser_.Find(css))) << css << ": " << browser_.error();
  }
  void Type(const std::string& css, const std::string& text) {
    ASSERT_TRUE(browser_.Type(browser_.Find(css), text)) << css << ": " << browser_.error();
  }
  std::string Text(const std::string& css) {
    const Json t = browser_.Run("const e = document.querySelector(" + Js(css) +
                                "); return e ? e.textContent : null;");
    return t.is_string() ? t.get<std::string>() : "(none: " + css + ")";
  }
  bool Shown(const std::string& css) {
    return browser_.Run("const e = document.querySelector(" + Js(css) +
                        "); return !!e && e.offsetParent !== null;") == Json(true);
  }
  std::string Focused() {
    const Json id = browser_.Run("return document.activeElement.id;");
    return id.is_string() ? id.get<std::string>() : "";
  }
  // Picks the option of the select by its value, as a user does.
  void Choose(const std::string& select, const std::string& value) {
    const std::string option = select + " option[value=" + Js(value) + "]";
    Wait("document.querySelector(" + Js(option) + ")");
    Click(option);
  }

  // Signs in with the keyboard only: the name, Tab, the password, Enter.
  void SignIn(const std::string& name) {
    ASSERT_TRUE(browser_.Go(base_ + "/")) << browser_.error();
    Wait("document.activeElement.id === 'signin-name'");
    Shot("sign-in");
    Type("#signin-name", name + WebDriver::kTab);
    ASSERT_EQ(Focused(), "signin-password");
    Type("#signin-password", std::string(test::kServePassword) + WebDriver::kEnter);
    Wait("document.activeElement.id === 'find-text'");
    EXPECT_EQ(browser_.Run("return document.getElementById('signin-password').value;"), "");
  }

  void OpenCustomer(const std::string& search, const std::string& id) {
    Type("#find-text", search + WebDriver::kEnter);
    Wait("document.querySelector('[data-customer=" + id + "]')");
    Click("[data-customer=" + id + "]");
    Wait("document.activeElement.id === 'customer-title'");
  }

  ComponentDb cdb_;
  std::unique_ptr<test::ServeProcess> server_;
  WebDriver browser_;
  std::string base_;
};

TEST_F(ConsoleTest, AClerkOrdersPricesPostsSuspendsAndClosesAServiceOfTheDemoCustomer) {
  SignIn("berit");
  OpenCustomer("bayview", "C1001");
  EXPECT_EQ(Text("#customer-title"), "Customer C1001: Bayview Dental Group");
  EXPECT_EQ(Text("#services"), "No services.");

  // The order form: the type list follows the promotion, the periods and
  // the questions follow the type.
  Click("#order-button");
  Wait("document.activeElement.id === 'order-title'");
  Choose("#order-promotion", "STANDARD");
  Choose("#order-type", "WEBHOST");
  Wait("document.getElementById('answer-2') && "
       "document.querySelectorAll('#order-period option').length > 1");
  EXPECT_EQ(Text("label[for=answer-1]"), "Hosting plan (required)");
  EXPECT_EQ(Text("label[for=answer-2]"), "Domain name (required)");
  Choose("#answer-1", "Business");
  Type("#answer-2", "bayview-dental.example");
  Type("#order-login", "bayview");
  Type("#order-password", "site-secret-9");
  Type("#order-name", "Practice web site");

  // No period: the component's message shows next to the period, which
  // takes the focus; nothing is stored.
  Click("#order-save");
  Wait("!document.getElementById('order-period-error').hidden");
  EXPECT_EQ(Text("#order-period-error"), "Service period is missing.");
  EXPECT_EQ(Focused(), "order-period");
  EXPECT_FALSE(Shown("#order-error"));
  Shot("order-validation");
  EXPECT_EQ(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblService"), "0");

  Choose("#order-period", "1M");
  Click("#order-price");
  Wait("document.getElementById('order-charge').textContent !== ''");
  const std::string priced = Text("#order-charge");
  EXPECT_EQ(priced.rfind("Charge for the coming period: ", 0), 0u) << priced;
  EXPECT_NE(priced.find(" USD"), std::string::npos) << priced;
  EXPECT_EQ(Focused(), "order-charge");

  Click("#order-save");
  Wait("document.getElementById('status').textContent.startsWith('Saved')");
  EXPECT_EQ(Text("#status"), "Saved the order C1001-001.");
  EXPECT_EQ(QueryScalar(cdb_, "SELECT Status || ServiceType || ServicePeriod || Login FROM tblService "
                         "WHERE ServiceID = 'C1001-001'"), "RWEBHOST1Mbayview");
  EXPECT_EQ(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblServiceInfoResponse WHERE Response IN "
                         "('Business', 'bayview-dental.example')"), "2");
  // The charge shown in the tree is the one the form priced.
  const std::string charge = Text("#services tbody tr td:nth-child(9)");
  EXPECT_NE(priced.find(": " + charge + " USD"), std::string::npos) << priced << " / " << charge;

  // The preview, then the posting; a double click posts once.
  Click("#preview-button");
  Wait("document.activeElement.id === 'charges-title'");
  EXPECT_NE(Text("#charges").find("Would post for C1001"), std::string::npos);
  Shot("charge-preview");
  EXPECT_EQ(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblJournal"), "0");
  const Json previewed = browser_.Run("return document.querySelectorAll("
                                      "'#charges tbody tr:not(.item)').length;");
  ASSERT_TRUE(previewed.is_number() && previewed.get<int>() > 0) << previewed.dump();
  browser_.Run("const b = document.getElementById('post-button'); b.click(); b.click();");
  Wait("document.getElementById('status').textContent.startsWith('Posted')");
  EXPECT_EQ(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblJournal"), previewed.dump());
  EXPECT_EQ(QueryScalar(cdb_, "SELECT Status FROM tblService WHERE ServiceID = 'C1001-001'"), "A");
  EXPECT_NE(Text("#journal").find("Web hosting"), std::string::npos);

  // Suspend, then close, each after its confirmation.
  Click("[data-action=suspend][data-service=C1001-001]");
  Wait("document.getElementById('confirm').open");
  EXPECT_EQ(Focused(), "confirm-date");
  Click("#confirm-yes");
  Wait("document.getElementById('status').textContent.includes('suspended')");
  // The record in force is closed and a suspended copy of it follows.
  EXPECT_EQ(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblService WHERE ServiceID = 'C1001-001' AND "
                         "Status = 'C'"), "1");
  EXPECT_EQ(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblService WHERE ServiceID = 'C1001-001' AND "
                         "Status = 'S' AND EndDate IS NULL"), "1");
  Click("[data-action=close][data-service=C1001-001]");
  Wait("document.getElementById('confirm').open");
  Click("#confirm-yes");
  Wait("document.getElementById('status').textContent.includes('closed')");
  EXPECT_EQ(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblService WHERE Status = 'S' AND EndDate IS NOT "
                         "NULL"), "1");
  if (std::getenv("LYX_CONSOLE_SCREENSHOTS")) browser_.SetWindow(1320, 1250);
  Shot("customer");

  // Every work order names the clerk who signed in (the server's workers
  // start as "clerk").
  EXPECT_NE(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblEvent"), "0");
  EXPECT_EQ(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblEvent WHERE EntryUserID <> 'berit'"), "0");
  EXPECT_NE(QueryScalar(cdb_, "SELECT COUNT(DISTINCT EventClass) FROM tblEvent"), "1");
}

// A mailbox ordered for C1001 over the API, as the other tests start from.
void OrderMailbox(const test::ServeProcess& server) {
  httplib::Client api("127.0.0.1", server.port());
  const httplib::Headers bearer = {{"Authorization", "Bearer " + server.token()}};
  auto made = api.Post("/api/v1/call/NewService", bearer, R"({"udtCustomer": "C1001"})",
                       "application/json");
  ASSERT_TRUE(made && made->status == 200);
  Json service = cli::ParseJson(made->body)["udtService"];
  service.update({{"strServiceType", "EMAIL"}, {"strServicePeriod", "1M"},
                  {"strPromotionID", "STANDARD"}, {"strStatus", "R"}, {"strLogin", "jdoe"}});
  const Json save = {{"udtOldServices", Json::array()},
                     {"udtNewServices", Json::array({service})}, {"udtCustomer", "C1001"}};
  auto saved = api.Post("/api/v1/call/UpdateServices", bearer, save.dump(), "application/json");
  ASSERT_TRUE(saved && saved->status == 200) << (saved ? saved->body : "no answer");
}

TEST_F(ConsoleTest, AViewerSeesNoWriteButton) {
  ASSERT_NO_FATAL_FAILURE(OrderMailbox(*server_));
  SignIn("vera");
  EXPECT_EQ(Text("#who"), "vera (viewer)");
  OpenCustomer("C1001", "C1001");
  EXPECT_EQ(Text("#services tbody tr td:first-child"), "C1001-001");
  EXPECT_FALSE(Shown("#order-button"));
  EXPECT_EQ(browser_.Run("return document.querySelectorAll('[data-action]').length;"), 0);
  // The preview is a read: the viewer sees it, without the posting button.
  Click("#preview-button");
  Wait("document.activeElement.id === 'charges-title'");
  EXPECT_NE(Text("#charges").find("Would post for C1001"), std::string::npos);
  EXPECT_FALSE(Shown("#post-button"));
}

TEST_F(ConsoleTest, ARefusalShowsTheComponentsMessageAndANarrowScreenHasOneColumn) {
  ASSERT_NO_FATAL_FAILURE(OrderMailbox(*server_));
  SignIn("clerk");
  OpenCustomer("C1001", "C1001");
  ASSERT_EQ(test::ExecuteSql(cdb_.db, schema::ApplyTablePrefix(
                                          "UPDATE tblCustomer SET LockUserID = 'mallory', "
                                          "LockDateTime = '2026-12-01 08:00:00' WHERE "
                                          "CustomerID = 'C1001'", cdb_.prefix)),
            "");
  Click("[data-action=delete][data-service=C1001-001]");
  Wait("document.getElementById('confirm').open");
  EXPECT_EQ(Focused(), "confirm-yes");
  Click("#confirm-yes");
  Wait("!document.getElementById('confirm-error').hidden");
  EXPECT_EQ(Text("#confirm-error"), "Customer is already locked by another user.");
  EXPECT_EQ(Focused(), "confirm-error");
  EXPECT_EQ(QueryScalar(cdb_, "SELECT COUNT(*) FROM tblService"), "1");
  Click("#confirm-no");

  // Under 600 pixels the order form is one column: its fields stand one
  // under the other.
  ASSERT_TRUE(browser_.SetWindow(420, 900)) << browser_.error();
  Click("#order-button");
  Wait("document.activeElement.id === 'order-title'");
  const std::string left = "document.querySelector('[data-field=%]').getBoundingClientRect().left";
  auto at = [&](const std::string& field) {
    std::string s = left;
    return browser_.Run("return " + s.replace(s.find('%'), 1, field) + ";");
  };
  EXPECT_EQ(at("promotion"), at("offer"));
  EXPECT_EQ(browser_.Run("return document.documentElement.scrollWidth <= window.innerWidth;"),
            true);
}

}  // namespace
}  // namespace lyx
