#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throwaway certificate authority made with the openssl command in a fresh folder, with a
// server certificate for localhost and 127.0.0.1 (plus extra names) and one for a host name
// that is never ours. EC keys keep it quick. Everything is removed with the object.
//
//   TestCa ca;
//   ASSERT_TRUE(ca.Ok()) << ca.Error();
//   server.SetTls(ca.ServerCertPath(), ca.ServerKeyPath());
//   ScopedCaTrust trust(ca);   // SSL_CERT_FILE points at the CA while it lives
class TestCa {
public:
    // extraNames: more DNS names or IP addresses (e.g. "127.3.4.5") for the server certificate.
    explicit TestCa(const QStringList &extraNames = {});

    bool Ok() const { return FError.isEmpty(); }
    QString Error() const { return FError; }

    QString Folder() const { return FDir.path(); }
    QString CaCertPath() const { return file("ca.pem"); }
    // Valid for localhost, 127.0.0.1 and the extra names; signed by this CA.
    QString ServerCertPath() const { return file("server.pem"); }
    QString ServerKeyPath() const { return file("server.key"); }
    // Signed by this CA, but only for "wrong.invalid".
    QString WrongHostCertPath() const { return file("wronghost.pem"); }
    QString WrongHostKeyPath() const { return file("wronghost.key"); }

private:
    QString file(const QString &name) const { return FDir.path() + u'/' + name; }
    bool run(const QStringList &args);
    bool makeLeaf(const QString &name, const QString &cn, const QStringList &sans);

    QTemporaryDir FDir;
    QString FError;
};

// Trusts exactly this CA (SSL_CERT_FILE) and no folder of certificates (SSL_CERT_DIR points at
// an empty folder) while it lives; the old values come back afterwards.
class ScopedCaTrust {
public:
    explicit ScopedCaTrust(const TestCa &ca) : ScopedCaTrust(ca.CaCertPath()) {}
    explicit ScopedCaTrust(const QString &caFile);
    ~ScopedCaTrust();
    ScopedCaTrust(const ScopedCaTrust &) = delete;
    ScopedCaTrust &operator=(const ScopedCaTrust &) = delete;

private:
    QTemporaryDir FEmptyDir;
    QByteArray FOldFile, FOldDir;
    bool FHadFile, FHadDir;
};
