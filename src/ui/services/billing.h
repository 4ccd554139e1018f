#pragma once

#include "ui/services/generation_billing.h"
#include "ui/services/generations.h"
#include "ui/services/strategy_book.h"

class Session;

// What a generation costs and records: prices, the balance check and holds, the strategy version and
// its feedback rows, and the window's generations.
class Billing {
  public:
    // Asks the session for its client, account and settings at each call, so a new sign-in handed to
    // the session is seen here at once.
    explicit Billing(Session& session);

    GenerationBilling charges;
    StrategyBook strategy;
    // The runs, one at a time in its one slot.
    Generations generations;
};
