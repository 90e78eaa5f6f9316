// The window publishing to a real Mosquitto broker: switched on, a connected
// monitor's values and status arrive; the link lost says "lost"; the dialog
// refuses an address that is none; a wrong password is said to the user.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include "../integration/MosquittoBroker.h"
#include "GuiTestSupport.h"
#include "app/core/BrokerPublishing.h"
#include "app/gui/BrokerDlg.h"
#include "app/gui/RibbonBar.h"
#include "widgets/Resource.h"

namespace {
using namespace mqtt_test;

// Runs the main window against a Mosquitto broker that is started afresh for the test, and checks
// what an MQTT subscriber receives and what the user is told. SetUp makes a temporary folder,
// points the user configuration into it, writes a right and a wrong password file and starts the
// broker. Choice turns these into the settings a test applies before it connects a simulated
// monitor. Messages travel through the broker while the event loop runs, so the tests pump events
// until a state arrives instead of checking at once. TearDown stops the broker before its folder
// goes.
class BrokerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (Program("mosquitto").empty() || Program("mosquitto_passwd").empty())
            GTEST_SKIP() << "no mosquitto broker installed (scripts/install-deps.sh installs it)";
        // mkdtemp replaces the six X in place, so this must be a writable array; afterwards it
        // holds the real folder name.
        char name[] = "/tmp/kestrava-mqtt-gui-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_dir = name;
        // The dialog's choice is kept in the user's configuration: a folder of the test's own.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((m_dir / "config").string()));
        // The temporary stream closes at the end of the statement, so the password is completely
        // written before anything reads the file.
        std::ofstream(m_dir / "bench.pw") << "bench-pw\n";
        std::ofstream(m_dir / "wrong.pw") << "nope\n";
        m_broker = std::make_unique<CBroker>(m_dir);
        ASSERT_TRUE(Accepts(m_broker->Port()));
    }
    // GoogleTest calls this even when SetUp skipped or failed, so the broker may be null and the
    // folder name empty. The error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        m_broker.reset();
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }
    // Only the password file varies between tests; the user stays "bench". It reads the broker's
    // address, so it can be called only once SetUp has started the broker.
    SBrokerChoice Choice(const std::string& passwordFile) const {
        SBrokerChoice c;
        c.enabled = true;
        c.broker = QString::fromStdString(m_broker->Url("bench"));
        c.prefix = "lab";
        c.passwordFile = QString::fromStdString((m_dir / passwordFile).string());
        return c;
    }
    fs::path m_dir;
    std::unique_ptr<CBroker> m_broker;
};

// Two monitors published at once; the second disconnected goes as
// "disconnected" while the first goes on.
TEST_F(BrokerWindow, EveryMonitorOfTheWindowIsPublishedAndEachEndsAlone) {
    // Subscribed before publishing is switched on, so the first status and the first values are
    // seen too.
    CClient dashboard(m_broker->Port(), "dashboard", "dash-pw", "dashboard-several");
    ASSERT_TRUE(dashboard.Connect("lab/#"));
    CFrameFixture fx;
    fx.Frame().ApplyBrokerChoice(Choice("bench.pw"));
    CSimulatorBench bench(fx);
    bench.Add(FAMILY_TALVEN, 0.1);
    bench.Add(FAMILY_QUILLON, 0.2);
    bench.Connect(0);
    bench.Connect(1);
    ASSERT_EQ(g_channels.size(), 2u) << fx.m_ui.Messages().join("|").toStdString();
    const std::string first = "lab/TALVEN_300001", second = "lab/QUILLON_300002";
    // Counts value messages whose topic starts with the monitor's name. The added slash keeps
    // "lab/TALVEN_300001" from also matching a longer name such as "lab/TALVEN_3000012".
    auto valuesOf = [&](const std::string& monitor) {
        size_t n = 0;
        for (const auto& m : dashboard.On("/values")) n += m.topic.rfind(monitor + "/", 0) == 0;
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return valuesOf(first) >= 2 && valuesOf(second) >= 2; }, 20000))
        << fx.Frame().Publishing().StateText();
    EXPECT_NE(fx.Frame().Publishing().StateText().find("Publishing 2 monitors"), std::string::npos)
        << fx.Frame().Publishing().StateText();

    // The second monitor (selected, the last connected) is disconnected: its
    // session goes once its last status is out.
    fx.Frame().ToggleConnection();
    WaitForExchanges(fx.Frame());
    ASSERT_EQ(g_channels.size(), 1u);
    // Keeps overwriting the state while walking the messages, so the last matching one wins; it is
    // empty while none has come.
    auto lastStatusOf = [&](const std::string& monitor) {
        std::string state;
        for (const auto& m : dashboard.On("/status"))
            if (m.topic.rfind(monitor + "/", 0) == 0) state = nlohmann::json::parse(m.payload).value("state", "");
        return state;
    };
    ASSERT_TRUE(PumpUntil([&] { return lastStatusOf(second) == "disconnected"; }, 20000)) << lastStatusOf(second);
    // Counted after the second monitor's end has arrived, so any growth from here shows that the
    // first one outlived it.
    const size_t before = valuesOf(first);
    EXPECT_TRUE(PumpUntil([&] { return valuesOf(first) > before; }, 10000));
    EXPECT_EQ(lastStatusOf(first), "connected");
}

TEST_F(BrokerWindow, AConnectedMonitorIsPublishedUntilItsLinkIsLost) {
    CClient dashboard(m_broker->Port(), "dashboard", "dash-pw", "dashboard-window");
    ASSERT_TRUE(dashboard.Connect("lab/#"));
    CFrameFixture fx;
    fx.Frame().ApplyBrokerChoice(Choice("bench.pw"));
    fx.StartSimulator(FAMILY_QUILLON);
    fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
    WaitForExchanges(fx.Frame());
    CMonitorChannel& ch = MainChannel();
    ASSERT_TRUE(ch.IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    ASSERT_TRUE(PumpUntil([&] { return dashboard.LastState() == "connected"; }, 20000))
        << fx.Frame().Publishing().StateText();
    ASSERT_TRUE(PumpUntil([&] { return dashboard.On("/values").size() >= 3; }, 20000));
    const auto first = nlohmann::json::parse(dashboard.On("/status").front().payload);
    EXPECT_EQ(first.at("model"), "QUILLON");
    EXPECT_EQ(dashboard.On("/values").front().topic.rfind("lab/QUILLON", 0), 0u) << dashboard.On("/values").front().topic;
    // The sequence number starts at 0 with the first values message of the session.
    EXPECT_EQ(nlohmann::json::parse(dashboard.On("/values").front().payload).at("seq"), 0);
    EXPECT_NE(fx.Frame().Publishing().StateText().find("Publishing 1 monitor"), std::string::npos);

    // The link goes: the monitor is waited for, and published as such until
    // the user gives it up.
    fx.Sim().Monitor().CloseAfterValues(2);
    ASSERT_TRUE(PumpUntil([&] { return fx.Frame().Reconnecting(); }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return dashboard.LastState() == "reconnecting"; }, 20000)) << dashboard.LastState();
    // Giving up is what turns "reconnecting" into the final "lost"; until then the monitor still
    // counts as awaited.
    fx.Frame().CancelReconnect();
    ASSERT_TRUE(PumpUntil([&] { return !fx.Frame().Reconnecting(); }, 10000));
    WaitForExchanges(fx.Frame());
    EXPECT_FALSE(ch.IsConnected());
    ASSERT_TRUE(PumpUntil([&] { return dashboard.LastState() == "lost"; }, 20000)) << dashboard.LastState();
}

TEST_F(BrokerWindow, TheDialogRefusesAnAddressThatIsNoneAndKeepsTheChoice) {
    CFrameFixture fx;
    bool refused = false;
    // Queued before the ribbon command, so the event loop runs it once the dialog is open. Both
    // attempts to accept happen in there.
    QTimer::singleShot(0, [&] {
        auto* dlg = fx.Frame().findChild<CBrokerDlg*>("brokerDialog");
        ASSERT_NE(dlg, nullptr);
        dlg->SetQuiet(true);
        dlg->EnabledBox()->setChecked(true);
        dlg->BrokerEdit()->setText("http://127.0.0.1");
        dlg->accept();
        // Noted at once, because the second accept closes the dialog and the refusal could not be
        // seen afterwards.
        refused = dlg->isVisible() && dlg->LastError().contains("mqtt://");
        dlg->BrokerEdit()->setText(QString::fromStdString(m_broker->Url("bench")));
        dlg->PrefixEdit()->setText("lab");
        dlg->PasswordFileEdit()->setText(QString::fromStdString((m_dir / "bench.pw").string()));
        dlg->accept();
    });
    fx.Frame().Ribbon()->Trigger(ID_MQTT_PUBLISH);
    WaitForExchanges(fx.Frame());
    EXPECT_TRUE(refused);
    // Read back from the stored configuration, not from the window, which shows that the accepted
    // values were written.
    const SBrokerChoice kept = SBrokerChoice::Load();
    EXPECT_TRUE(kept.enabled);
    EXPECT_EQ(kept.broker.toStdString(), m_broker->Url("bench"));
    EXPECT_EQ(kept.prefix, "lab");
    EXPECT_TRUE(fx.Frame().Publishing().Enabled());
}

TEST_F(BrokerWindow, AWrongPasswordIsSaidAndNothingIsPublished) {
    CFrameFixture fx;
    fx.Frame().ApplyBrokerChoice(Choice("wrong.pw"));
    fx.StartSimulator(FAMILY_TALVEN);
    fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
    WaitForExchanges(fx.Frame());
    // The broker's refusal concerns publishing only: the monitor itself must still connect.
    ASSERT_TRUE(MainChannel().IsConnected());
    ASSERT_TRUE(PumpUntil([&] { return !fx.m_ui.Messages().isEmpty(); }, 20000));
    EXPECT_NE(fx.m_ui.Messages().last().toStdString().find("refused"), std::string::npos)
        << fx.m_ui.Messages().join("|").toStdString();
    EXPECT_EQ(fx.Frame().Publishing().Publishing(), 0);
}
}  // namespace
