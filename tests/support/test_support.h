#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// Loads `text` as the process's environment table.
void loadEnv(const QString& text);

// A complete demo configuration pointing at `endPoint`, in .env syntax.
QString demoEnv(const QString& endPoint = QStringLiteral("http://127.0.0.1:1/"));

// The launcher executable built beside the tests.
QString launcherPath();

} // namespace testing_support
