// A call a fuzz target makes against a documented precondition on purpose:
// within the scope, the assertion it trips is counted instead of aborting.
// Everywhere else a failed bs_assert aborts the target: it is a finding.
//
// Header only, for the fuzz targets.
#pragma once

#include "platform/bs/bs_test_control.h"

namespace fuzz_support {

class ExpectedAssertions {
 public:
  ExpectedAssertions() : before_(bs_assert_failures()) {
    bs_assert_set_abort(0);
    bs_assert_set_quiet(1);
  }
  ~ExpectedAssertions() {
    bs_assert_set_quiet(0);
    bs_assert_set_abort(1);
  }
  ExpectedAssertions(const ExpectedAssertions&) = delete;
  ExpectedAssertions& operator=(const ExpectedAssertions&) = delete;
  // Assertions failed since the scope began.
  unsigned count() const { return bs_assert_failures() - before_; }

 private:
  unsigned before_;
};

}  // namespace fuzz_support
