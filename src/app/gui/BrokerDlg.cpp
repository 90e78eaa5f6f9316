/*
 * Lets the user edit how values are published to an MQTT broker, and turns the fields into
 * settings the publisher can use. The dialog starts from a stored choice, and its accept takes the
 * edited one only when publishing is off or ToSettings passes. The settings made for that check
 * are thrown away: whoever publishes calls ToSettings again, so the password file or the
 * environment is read anew at that moment.
 */
#include "app/gui/BrokerDlg.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <cstdlib>

bool SBrokerChoice::ToSettings(MqttSettings& s, QString& why) const {
    // Starting from defaults keeps anything of an earlier call out. After a false return s may be
    // partly filled, so it is usable only on true.
    s = MqttSettings();
    if (const std::string bad = ParseBrokerUrl(broker.trimmed().toStdString(), s); !bad.empty()) {
        why = "Broker: " + QString::fromStdString(bad) + ".";
        return false;
    }
    if (const std::string bad = CheckTopicPrefix(prefix.trimmed().toStdString()); !bad.empty()) {
        why = "Topic prefix: " + QString::fromStdString(bad) + ".";
        return false;
    }
    s.prefix = prefix.trimmed().toStdString();
    // A password found here replaces one from the address. A named file decides alone: if it
    // cannot be opened the call fails rather than turning to the environment variable. Only its
    // first line counts, with the line end and outer spaces cut off.
    if (!passwordFile.trimmed().isEmpty()) {
        QFile file(passwordFile.trimmed());
        if (!file.open(QIODevice::ReadOnly)) {
            why = "Cannot read the password file " + passwordFile.trimmed() + ".";
            return false;
        }
        s.password = QString::fromUtf8(file.readLine()).trimmed().toStdString();
    } else if (const char* env = std::getenv("KESTRAVA_MQTT_PASSWORD"); env && *env) {
        s.password = env;
    }
    // Checked last, because the password may have come from any of the three sources while the
    // user name comes with the address.
    if (!s.password.empty() && s.user.empty()) {
        why = "A password needs a user name: mqtt://USER@HOST.";
        return false;
    }
    return true;
}

SBrokerChoice SBrokerChoice::Load() {
    QSettings store("PC-Kestrava", "kestrava");
    SBrokerChoice c;
    c.enabled = store.value("mqtt/enabled", false).toBool();
    // The member's initial value is the fallback, so a first run offers the local broker instead
    // of an empty field.
    c.broker = store.value("mqtt/broker", c.broker).toString();
    c.prefix = store.value("mqtt/prefix", c.prefix).toString();
    c.passwordFile = store.value("mqtt/passwordFile").toString();
    return c;
}

void SBrokerChoice::Save() const {
    QSettings store("PC-Kestrava", "kestrava");
    store.setValue("mqtt/enabled", enabled);
    // A password written in the address is not kept.
    MqttSettings parsed;
    QString kept = broker.trimmed();
    if (ParseBrokerUrl(kept.toStdString(), parsed).empty() && !parsed.password.empty()) {
        parsed.password.clear();
        kept = QString::fromStdString((parsed.tls ? "mqtts://" : "mqtt://") + parsed.user + "@" +
                                      BrokerText(parsed).substr(parsed.tls ? 8 : 7));
    }
    store.setValue("mqtt/broker", kept);
    store.setValue("mqtt/prefix", prefix.trimmed());
    store.setValue("mqtt/passwordFile", passwordFile.trimmed());
}

// Choice() starts as the choice passed in, and so still returns it after Cancel.
CBrokerDlg::CBrokerDlg(const SBrokerChoice& choice, const QString& state, QWidget* parent)
    : CColoredDialog(parent), m_choice(choice) {
    setObjectName("brokerDialog");
    setWindowTitle("Publish to an MQTT Broker");
    auto* grid = new QGridLayout(this);
    m_pEnabled = new QCheckBox("Publish the monitors' values to the broker", this);
    m_pEnabled->setObjectName("enabled");
    m_pEnabled->setChecked(choice.enabled);
    grid->addWidget(m_pEnabled, 0, 0, 1, 2);
    grid->addWidget(new QLabel("Broker:", this), 1, 0);
    m_pBroker = new QLineEdit(choice.broker, this);
    m_pBroker->setObjectName("broker");
    m_pBroker->setPlaceholderText("mqtt://user@host:1883");
    grid->addWidget(m_pBroker, 1, 1);
    grid->addWidget(new QLabel("Topic prefix:", this), 2, 0);
    m_pPrefix = new QLineEdit(choice.prefix, this);
    m_pPrefix->setObjectName("prefix");
    grid->addWidget(m_pPrefix, 2, 1);
    grid->addWidget(new QLabel("Password file:", this), 3, 0);
    m_pPasswordFile = new QLineEdit(choice.passwordFile, this);
    m_pPasswordFile->setObjectName("passwordFile");
    m_pPasswordFile->setPlaceholderText("empty: KESTRAVA_MQTT_PASSWORD");
    grid->addWidget(m_pPasswordFile, 3, 1);
    auto* stateLabel = new QLabel(state, this);
    stateLabel->setObjectName("state");
    stateLabel->setWordWrap(true);
    grid->addWidget(stateLabel, 4, 0, 1, 2);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    grid->addLayout(row, 5, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &CBrokerDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CBrokerDlg::reject);
    resize(420, 200);
}

void CBrokerDlg::accept() {
    SBrokerChoice c;
    c.enabled = m_pEnabled->isChecked();
    c.broker = m_pBroker->text().trimmed();
    c.prefix = m_pPrefix->text().trimmed();
    c.passwordFile = m_pPasswordFile->text().trimmed();
    m_strLastError.clear();
    MqttSettings settings;
    // Switched off, the fields are kept as they are; switched on, they must be usable.
    if (c.enabled && !c.ToSettings(settings, m_strLastError)) {
        // In quiet mode no modal box holds up the caller, who finds the reason in LastError().
        // Either way the dialog stays open and m_choice is unchanged.
        if (!m_bQuiet) QMessageBox::warning(this, windowTitle(), m_strLastError);
        return;
    }
    m_choice = c;
    CColoredDialog::accept();
}
