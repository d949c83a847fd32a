/*
 * Holds one table of dialog keys with their optional built-in texts and answers lookups from it,
 * with the environment consulted first. The table serves both the fallback text and the list of
 * unconfigured keys, so a dialog key added here takes part in both. Whether a dialog counts as a
 * failure is not stored in the table but read from the spelling of its title key.
 */
#include "features/dialog/domain/dialog_texts.h"

#include "core/base/env.h"

namespace features::dialog {

const QList<DialogKey>& dialogKeys() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it. An empty second member is what marks a key as having no
    // fallback.
    static const QList<DialogKey> keys = {
        {QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE"), {}},
        {QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_DESC"), {}},
        {QStringLiteral("STR_NO_ENABLE_VERSION_ERROR_POPUP_TITLE"), {}},
        {QStringLiteral("STR_NO_ENABLE_VERSION_ERROR_POPUP_DESC"), {}},
        {QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_TITLE"), {}},
        {QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_DESC"), {}},
        {QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE"), {}},
        {QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_DESC"), {}},
        {QStringLiteral("STR_SERVER_ERROR_POPUP_TITLE"), QStringLiteral("서버 연결 오류")},
        {QStringLiteral("STR_SERVER_ERROR_POPUP_DESC"),
         QStringLiteral("런처 서비스에 연결할 수 없습니다.\n잠시 후 런처를 다시 실행해 주세요.")},
        {QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE"), QStringLiteral("다운로드 실패")},
        {QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_DESC"),
         QStringLiteral("파일을 내려받지 못했습니다.\n네트워크 상태를 확인한 뒤 다시 시도해 주세요.")},
        {QStringLiteral("STR_UPDATE_ERROR_POPUP_TITLE"), QStringLiteral("업데이트할 수 없음")},
        {QStringLiteral("STR_UPDATE_ERROR_POPUP_DESC"),
         QStringLiteral("런처 설치 폴더를 찾을 수 없습니다.\n런처를 다시 설치해 주세요.")},
        {QStringLiteral("STR_INSTALL_ERROR_POPUP_TITLE"), QStringLiteral("설치 실패")},
        {QStringLiteral("STR_INSTALL_ERROR_POPUP_DESC"),
         QStringLiteral("Zenthra를 설치하지 못했습니다.\n잠시 후 다시 시도해 주세요.")},
        {QStringLiteral("STR_RUN_ERROR_POPUP_TITLE"), QStringLiteral("실행 실패")},
        {QStringLiteral("STR_RUN_ERROR_POPUP_DESC"),
         QStringLiteral("Zenthra를 실행하지 못했습니다.\n잠시 후 다시 시도해 주세요.")},
        {QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE"), QStringLiteral("업데이트 시작 실패")},
        {QStringLiteral("STR_UPDATE_START_ERROR_POPUP_DESC"),
         QStringLiteral("런처 업데이트를 시작하지 못했습니다.\n확인을 누르면 다시 시도합니다.")},
        {QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE"), QStringLiteral("설치 파일 확인 실패")},
        {QStringLiteral("STR_VERIFY_ERROR_POPUP_DESC"),
         QStringLiteral(
             "설치 파일의 서명을 확인하지 못해 실행하지 않았습니다.\n잠시 후 다시 시도해 주세요.")},
        {QStringLiteral("STR_DOWNLOAD_BUSY_POPUP_TITLE"), QStringLiteral("다른 런처가 사용 중")},
        {QStringLiteral("STR_DOWNLOAD_BUSY_POPUP_DESC"),
         QStringLiteral("다른 런처가 같은 설치 파일을 내려받거나 실행하고 있습니다.\n그 런처를 닫은 뒤 다시 "
                        "시도해 주세요.")},
        {QStringLiteral("STR_DISK_FULL_POPUP_TITLE"), QStringLiteral("디스크 공간 부족")},
        {QStringLiteral("STR_DISK_FULL_POPUP_DESC"),
         QStringLiteral("내려받을 공간이 부족합니다.\n디스크 공간을 확보한 뒤 다시 시도해 주세요.")},
    };
    return keys;
}

std::optional<QString> dialogText(const QString& key) {
    // A configured value wins even when it is an empty string, because only its presence is
    // tested.
    if (std::optional<QString> configured = core::Env::find(key))
        return configured;
    for (const DialogKey& known : dialogKeys()) {
        // A known key without built-in text ends as nullopt, just like an unknown key, so the
        // caller can tell "no text" from an empty one.
        if (known.key == key && !known.builtIn.isEmpty())
            return known.builtIn;
    }
    return std::nullopt;
}

QStringList missingDialogKeys() {
    QStringList missing;
    for (const DialogKey& known : dialogKeys()) {
        // Asks the environment directly instead of dialogText(), so a key covered by a built-in
        // text is still listed when it is not configured.
        if (!core::Env::find(known.key))
            missing << known.key;
    }
    return missing;
}

bool reportsFailure(const QString& titleKey) {
    // The match is case-sensitive and needs the whole ending: STR_RUN_ERROR_POPUP_TITLE gives
    // true, STR_DOWNLOAD_GUIDE_POPUP_TITLE and any description key give false. Renaming a title
    // key can therefore change the dialog's accessible role.
    return titleKey.endsWith(QStringLiteral("_ERROR_POPUP_TITLE"));
}

} // namespace features::dialog
