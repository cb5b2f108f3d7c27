#include "services/alarms/alarm_manager.h"

#include <gtest/gtest.h>

#include "alarms_fixture.h"

namespace {
}  // namespace
