// The start-up the three shells share: the key from the variable or the build, what the
// dialog is told of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/hidbench_dlg.h"
#include "app/startup.h"
#include "host/resource.h"
#include "host/texts.h"
#include "sim/sim_bus.h"
#include "support/fake_clock.h"
#include "support/key_variable.h"
#include "support/test_host.h"

namespace {

// Takes the start-up through three states of the key variable: unset, sixteen hex digits, and text
// that is no key. For each row the variable is set before the CStartup is built, and Configure
// hands the result to a new dialog before OnInitDialog fills the pane. The clock and bus are
// shared by the rows, while host, dialog and start-up are made afresh, so no pane text or timer
// carries over.
class Startup : public GidKeyEnv {
protected:
    CFakeClock clock;
    CSimBus bus;
};

TEST_F(Startup, WhatTheDialogIsToldOfTheKey)
{
    struct Case {
        const char* variable; // nullptr: unset
        bool haveKey;
        bool fromEnvironmentLine;
    };
    const Case cases[] = {
        {nullptr, true, false},
        {"0123456789ABCDEF", true, true},
        {"not a key", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        SetKeyVariable(c.variable);
        CTestHost host;
        CHidBenchDlg dlg(host, bus, clock, "unused.ini");
        CStartup startup;
        EXPECT_EQ(startup.HasKey(), c.haveKey);
        EXPECT_EQ(startup.KeyError().empty(), c.haveKey);
        // For "not a key" the notice is the invalid-key text, a newline and KeyError; with a key
        // it must be empty.
        EXPECT_EQ(startup.KeyNotice(), c.haveKey ? "" : std::string(TXT_GID_KEY_INVALID) + "\n" + startup.KeyError());
        startup.Configure(dlg);
        dlg.OnInitDialog();
        EXPECT_EQ(host.m_pane.find(TXT_GID_KEY_FROM_ENVIRONMENT) != std::string::npos, c.fromEnvironmentLine);
        // Without a key provisioning does not start.
        host.m_check[IDC_AUTO_READER_GID] = 1;
        dlg.OnAutoReaderGid();
        EXPECT_EQ(host.m_check[IDC_AUTO_READER_GID], c.haveKey ? 1 : 0);
        EXPECT_EQ(host.m_timers.count(TIMER_READER_GID), c.haveKey ? 1u : 0u);
    }
}

} // namespace
