// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/TestCa.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>

// Builds a small certificate chain with the openssl command and can make the process trust it
// through environment variables. The constructor makes the self-signed CA first, because MakeLeaf
// signs both server certificates with its key; the && chain stops at the first failure. Run and
// MakeLeaf leave the reason in FError, which is also what Ok() judges by. TScopedCaTrust then
// swaps the two SSL_CERT variables and puts them back.
TTestCa::TTestCa(const QStringList &extraNames) {
    if (!FDir.isValid()) {
        FError = QStringLiteral("no temporary folder");
        return;
    }
    const bool ok =
        Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", File("ca.key"), "-out", CaCertPath(), "-days", "2", "-subj",
             "/CN=Lumora Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"}) &&
        MakeLeaf("server", "localhost", QStringList{"localhost", "127.0.0.1"} + extraNames) &&
        MakeLeaf("wronghost", "wrong.invalid", {"wrong.invalid"});
    // Ok() only looks at FError, so a failed step must never leave it empty.
    if (!ok && FError.isEmpty())
        FError = QStringLiteral("openssl failed");
}

// Makes a key and a signing request, then has the CA sign it. The extensions go through a file
// because "openssl x509 -req" does not take them over from the request by default.
bool TTestCa::MakeLeaf(const QString &name, const QString &cn, const QStringList &sans) {
    QStringList alt;
    for (const QString &n : sans)
        alt << (QHostAddress().setAddress(n) ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + n;
    QFile ext(File(name + ".ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        FError = QStringLiteral("cannot write ") + ext.fileName();
        return false;
    }
    ext.write(("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\nsubjectAltName=" +
               alt.join(u',') + "\n")
                  .toUtf8());
    // Flushes the text to disk before openssl reads the file.
    ext.close();
    return Run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", File(name + ".key"), "-out", File(name + ".csr"), "-subj",
                "/CN=" + cn}) &&
           Run({"x509", "-req", "-in", File(name + ".csr"), "-CA", CaCertPath(), "-CAkey",
                File("ca.key"), "-CAcreateserial", "-out", File(name + ".pem"), "-days", "2",
                "-extfile", File(name + ".ext")});
}

bool TTestCa::Run(const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished is also false when openssl could not be started, so a missing program ends
    // up here too.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // Names the subcommand, such as "req" or "x509". Both texts go into one arg() call, so a
        // "%1" in openssl's output is not replaced.
        FError = QStringLiteral("openssl %1: %2")
                     .arg(args.value(0), QString::fromLocal8Bit(p.readAll()) + p.errorString());
        if (p.state() != QProcess::NotRunning)
            p.kill();
        return false;
    }
    return true;
}

// qgetenv gives an empty array for an unset variable as well as for an empty one. The two flags
// keep them apart, so that the destructor can unset what was not set before.
TScopedCaTrust::TScopedCaTrust(const QString &caFile)
    : FOldFile(qgetenv("SSL_CERT_FILE")), FOldDir(qgetenv("SSL_CERT_DIR")),
      FHadFile(qEnvironmentVariableIsSet("SSL_CERT_FILE")),
      FHadDir(qEnvironmentVariableIsSet("SSL_CERT_DIR")) {
    qputenv("SSL_CERT_FILE", caFile.toLocal8Bit());
    qputenv("SSL_CERT_DIR", FEmptyDir.path().toLocal8Bit());
}

TScopedCaTrust::~TScopedCaTrust() {
    if (FHadFile)
        qputenv("SSL_CERT_FILE", FOldFile);
    else
        qunsetenv("SSL_CERT_FILE");
    if (FHadDir)
        qputenv("SSL_CERT_DIR", FOldDir);
    else
        qunsetenv("SSL_CERT_DIR");
}
