// The one per-thread state of the component: every unit keeps its part of
// the thread's state here and reaches it through State(). Nothing else in
// the component is global; two Main objects on one thread share this state.
#pragma once

#include <string>

#include "charging/journal.h"
#include "charging/service_charges.h"
#include "charging/taxes.h"
#include "config/settings.h"
#include "customers/customer_db_state.h"
#include "customers/working_customer.h"
#include "database/db_state.h"
#include "events/event_state.h"
#include "interface/components.h"
#include "interface/messages.h"
#include "interface/startup.h"
#include "reference/reference_state.h"
#include "services/service_answers.h"
#include "services/service_record.h"
#include "services/service_settings.h"

namespace lyx {

struct ThreadState {
  MessageState messages;
  std::string active_user;
  SettingsState settings;
  StartupState startup;
  bool change_flag = false;  // the change tracker of the value operations
  db::DatabaseState database;
  ReferenceState reference;
  ComponentState components;
  ServiceState services;
  CustomerState customer;
  CustomerDbState customer_db;
  AnswerState answers;
  ServiceRulesState service_rules;
  EventState events;
  JournalState journal;
  TaxState taxes;
  ChargeState charges;
};

// The calling thread's state, created on first use.
ThreadState& State();

}  // namespace lyx
