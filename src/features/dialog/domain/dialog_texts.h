#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace features::dialog {

// The texts of every dialog the launcher can show, looked up by their .env keys. The contract's
// own keys (connection, no usable version, launcher update guide, close confirmation) have no
// built-in text: without them the dialog cannot be drawn, as the contract says. The keys this
// launcher added for its own dialogs carry the demo configuration's texts as a built-in, so a
// publisher's .env written without them still shows a dialog that speaks.
struct DialogKey {
    QString key;
    QString builtIn; // empty: a contract key, no built-in text
};

// Every dialog key, titles and descriptions, the contract's first.
const QList<DialogKey>& dialogKeys();

// The text for `key`: the .env's, else the built-in one; nothing when neither is there.
std::optional<QString> dialogText(const QString& key);

// Whether the dialog titled by `titleKey` reports a failure (every "…_ERROR_POPUP_TITLE"): it
// is read as an alert, the others as dialogs.
bool reportsFailure(const QString& titleKey);

// The keys .env lacks, in the order of dialogKeys() (logged once at start, "missing key : KEY").
QStringList missingDialogKeys();

} // namespace features::dialog
