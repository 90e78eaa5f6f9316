// "Publish to an MQTT Broker": on or off, the broker's address, the topics'
// prefix and where the password comes from; kept between runs (never the
// password itself).
#pragma once

#include <QString>

#include "mqtt/MqttPublisher.h"
#include "widgets/ColoredDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;

struct SBrokerChoice {
    bool enabled = false;
    QString broker = "mqtt://localhost:1883";
    QString prefix = "kestrava";
    QString passwordFile;  // empty: KESTRAVA_MQTT_PASSWORD, else the address's

    // The settings to publish with; false and `why` when they are not usable.
    bool ToSettings(MqttSettings& settings, QString& why) const;
    // Kept in the user's configuration (~/.config/PC-Kestrava/kestrava.conf).
    static SBrokerChoice Load();
    void Save() const;
};

class CBrokerDlg : public CColoredDialog {
    Q_OBJECT
public:
    explicit CBrokerDlg(const SBrokerChoice& choice, const QString& state, QWidget* parent = nullptr);
    SBrokerChoice Choice() const { return m_choice; }
    QString LastError() const { return m_strLastError; }
    void SetQuiet(bool quiet) { m_bQuiet = quiet; }
    QCheckBox* EnabledBox() const { return m_pEnabled; }
    QLineEdit* BrokerEdit() const { return m_pBroker; }
    QLineEdit* PrefixEdit() const { return m_pPrefix; }
    QLineEdit* PasswordFileEdit() const { return m_pPasswordFile; }

    void accept() override;

private:
    QCheckBox* m_pEnabled;
    QLineEdit* m_pBroker;
    QLineEdit* m_pPrefix;
    QLineEdit* m_pPasswordFile;
    SBrokerChoice m_choice;
    QString m_strLastError;
    bool m_bQuiet = false;
};
