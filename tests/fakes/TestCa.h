// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throwaway certificate authority made with the openssl command in a fresh folder, with a
// server certificate for localhost and 127.0.0.1 (plus extra names) and one for a host name
// that is never ours. EC keys keep it quick. Everything is removed with the object.
//
//   TTestCa ca;
//   ASSERT_TRUE(ca.Ok()) << ca.Error();
//   server.SetTls(ca.ServerCertPath(), ca.ServerKeyPath());
//   TScopedCaTrust trust(ca);   // SSL_CERT_FILE points at the CA while it lives
class TTestCa {
public:
    // extraNames: more DNS names or IP addresses (e.g. "127.3.4.5") for the server certificate.
    explicit TTestCa(const QStringList &extraNames = {});

    bool Ok() const { return FError.isEmpty(); }
    QString Error() const { return FError; }

    QString Folder() const { return FDir.path(); }
    QString CaCertPath() const { return File("ca.pem"); }
    // Valid for localhost, 127.0.0.1 and the extra names; signed by this CA.
    QString ServerCertPath() const { return File("server.pem"); }
    QString ServerKeyPath() const { return File("server.key"); }
    // Signed by this CA, but only for "wrong.invalid".
    QString WrongHostCertPath() const { return File("wronghost.pem"); }
    QString WrongHostKeyPath() const { return File("wronghost.key"); }

private:
    QString File(const QString &name) const { return FDir.path() + u'/' + name; }
    bool Run(const QStringList &args);
    bool MakeLeaf(const QString &name, const QString &cn, const QStringList &sans);

    QTemporaryDir FDir;
    QString FError;
};

// Trusts exactly this CA (SSL_CERT_FILE) and no folder of certificates (SSL_CERT_DIR points at
// an empty folder) while it lives; the old values come back afterwards.
class TScopedCaTrust {
public:
    explicit TScopedCaTrust(const TTestCa &ca) : TScopedCaTrust(ca.CaCertPath()) {}
    explicit TScopedCaTrust(const QString &caFile);
    ~TScopedCaTrust();
    TScopedCaTrust(const TScopedCaTrust &) = delete;
    TScopedCaTrust &operator=(const TScopedCaTrust &) = delete;

private:
    QTemporaryDir FEmptyDir;
    QByteArray FOldFile, FOldDir;
    bool FHadFile, FHadDir;
};
