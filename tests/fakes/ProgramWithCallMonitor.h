// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Program.h"
#include "app/TForm1.h"
#include "callmonitor/CallMonitorConnection.h"
#include "fakes/LocalCallMonitor.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

#include <memory>
#include <utility>

// The whole program over a recording desktop, in a folder of its own that is the executable's
// and the current one, with the router's call monitor played by a local server. A fixture
// derives from it beside ::testing::Test and uses the fields; a plain TEST holds one and goes
// through the accessors. One at a time: the folder is the process's.
//
// The call monitor's time limits are short, so a reconnection costs a test milliseconds, not
// seconds. A test that needs others sets them in FSettings.limits before the program opens the call
// monitor (ConnectProgram, FForm.OpenCallMonitor() or FForm.FormCreate()).
class TProgramWithCallMonitor {
public:
    static constexpr int ReconnectFirstMs = 50;
    static constexpr int ReconnectMaxMs = 200;
    static constexpr int CallMonitorConnectMs = 2000;

    TProgramWithCallMonitor() : TProgramWithCallMonitor(app::MakeNoKeyring()) {}
    // With a keyring of the test's (a fake, or the session's on a private bus).
    explicit TProgramWithCallMonitor(std::unique_ptr<app::TKeyring> keyring)
        : FProgram(FDesktop, std::move(keyring)) {
        FSettings.limits.reconnect_first_ms = ReconnectFirstMs;
        FSettings.limits.reconnect_max_ms = ReconnectMaxMs;
        FSettings.limits.call_monitor_connect_ms = CallMonitorConnectMs;
    }

    TTempExeDir &Dir() { return FDir; }
    TRecordingDesktop &Desktop() { return FDesktop; }
    app::TProgram &Program() { return FProgram; }
    app::TForm1 &Form() { return FForm; }
    app::TProgramSettings &Settings() { return FSettings; }
    TLocalCallMonitor &Monitor() { return FMonitor; }

    // The local call monitor listens on a free port of address, and the program's settings name
    // it. Stopped right away, it leaves a port that refuses until RestartMonitor().
    bool StartMonitor(const QHostAddress &address = QHostAddress::LocalHost) {
        if (!FMonitor.Listen(address))
            return false;
        FSettings.config.ip = address.toString();
        FSettings.config.port = FMonitor.Port();
        return true;
    }
    // The lines of fritz_config.cfg that name the local call monitor, for a start-up that reads
    // its settings from there.
    QByteArray MonitorConfigLines() const {
        return "IP=" + FMonitor.Address().toString().toLatin1() +
               "\r\nport=" + QByteArray::number(FMonitor.Port()) + "\r\n";
    }
    // The router goes away: new attempts are refused; a connection there is stays as it is.
    void StopMonitor() { FMonitor.Stop(); }
    // The router is back on the same address and port.
    bool RestartMonitor() { return FMonitor.Restart(); }

    // The program opens its call monitor; true once the local one has taken the connection.
    bool ConnectProgram(int ms = 5000) {
        FForm.OpenCallMonitor();
        return FMonitor.AcceptPeer(ms);
    }
    // The program's next connection (after a loss, a wake-up) becomes the peer.
    bool AcceptPeer(int ms = 5000) { return FMonitor.AcceptPeer(ms); }
    // The program's side of the connection is up too, not only the local monitor's.
    bool WaitForProgramConnected(int ms = 5000) {
        return QTest::qWaitFor([&] { return FForm.CallMonitor().IsConnected(); }, ms);
    }

    void Send(const QByteArray &bytes) { FMonitor.Send(bytes); }
    // One line as the router ends it.
    void SendLine(const QByteArray &line) { FMonitor.Send(line + "\r\n"); }
    // The router ends the connection in an orderly way.
    void ClosePeer() { FMonitor.ClosePeer(); }
    // The router resets the connection (SO_LINGER 0); false when the socket refused the option.
    bool ResetPeer() { return FMonitor.ResetPeer(); }

    bool WaitForBalloons(int count, int ms = 5000) { return FDesktop.WaitForBalloons(count, ms); }
    // The event log line by line; an entry of several lines gives several.
    QStringList EventLogLines() const { return FForm.Memo1->toPlainText().split(u'\n'); }

protected:
    TTempExeDir FDir;
    TRecordingDesktop FDesktop;
    app::TProgram FProgram{FDesktop};
    app::TForm1 &FForm = FProgram.Form();
    app::TProgramSettings &FSettings = FProgram.Settings();
    TLocalCallMonitor FMonitor;
};
