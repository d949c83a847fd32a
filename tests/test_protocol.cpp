/*
 * Checks how protobuf messages are turned into JSON and log text, how JSON bodies are merged back
 * into messages, and which message types the factory will create. The writing tests build messages
 * by hand and compare exact text. The reading tests are table driven: a row names a message type
 * and a body, readAs parses it, and the result is compared as one string that holds either the log
 * text or the error. Field order, path wording and error wording are therefore part of what is
 * pinned here, and a change to any of them in the protocol code shows up as a failing row.
 */
#include "core/base/launcher_exception.h"
#include "core/network/protocol/launcher.pb.h"
#include "core/network/protocol/protocol_factory.h"
#include "core/network/protocol/protocol_json.h"

#include <QtTest>

using namespace velmora::launcher::protocol;

namespace {

// Reads `json` into a fresh message of the named type and gives its log form, or the error.
QString readAs(const QString& type, const QByteArray& json) {
    // Held through the common base class, since the parser and the log writer take a generic
    // message. Type names other than the two tested below end up as HeaderRes, so a row for a
    // further type needs its own branch here.
    std::unique_ptr<google::protobuf::Message> message;
    if (type == QStringLiteral("LoginRes"))
        message = std::make_unique<LoginRes>();
    else if (type == QStringLiteral("NotificationRes"))
        message = std::make_unique<NotificationRes>();
    else
        message = std::make_unique<HeaderRes>();
    try {
        protocol::mergeFromJsonText(json, message.get());
    } catch (const core::LauncherException& error) {
        // Turning the exception into text lets failing and succeeding bodies share one expected
        // column. Other exception types are not caught and would fail the test run.
        return QStringLiteral("error: ") + error.message();
    }
    return protocol::toLogText(*message);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name without that ending.
class TestProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesLoginInFieldNumberOrder_data() {
        QTest::addColumn<bool>("withVersions");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("logText");
        // Fields set to an empty string are still written, while the two version fields, which
        // were never set, are left out. Presence decides, not the value.
        QTest::newRow("no versions, empty machine texts")
            << false << QByteArray("{\"cpuName\":\"\",\"gpuName\":\"\",\"memorySize\":\"\"}")
            << QStringLiteral("{cpuName: , gpuName: , memorySize: }");
        QTest::newRow("both versions")
            << true
            << QByteArray("{\"launcherServiceVersion\":\"1.0.0\",\"playServiceVersion\":"
                          "\"2.1.0\",\"cpuName\":\"\",\"gpuName\":\"\",\"memorySize\":\"\"}")
            << QStringLiteral("{launcherServiceVersion: 1.0.0, playServiceVersion: 2.1.0, "
                              "cpuName: , gpuName: , memorySize: }");
    }
    void writesLoginInFieldNumberOrder() {
        QFETCH(bool, withVersions);
        QFETCH(QByteArray, json);
        QFETCH(QString, logText);
        LoginReq request;
        // Set in an order different from the numbers: the output must not follow it.
        request.set_memorysize("");
        request.set_gpuname("");
        request.set_cpuname("");
        if (withVersions) {
            request.set_playserviceversion("2.1.0");
            request.set_launcherserviceversion("1.0.0");
        }
        // Both writers get the same message, so they must agree on the order as well as on which
        // fields are present.
        QCOMPARE(protocol::writeJson(request), json);
        QCOMPARE(protocol::toLogText(request), logText);
    }

    void writesOtherKinds() {
        QCOMPARE(protocol::writeJson(NotificationReq()), QByteArray("{}"));
        NotificationRes answer;
        answer.mutable_header()->set_errorcode(ERR_FAILED);
        // The largest uint64, 2^64 - 1. It is expected as a quoted string in the JSON, because
        // readers that keep numbers as doubles are exact only up to 2^53.
        answer.mutable_header()->set_timestamp(18446744073709551615ull);
        // The new list element belongs to the answer, so the pointer must not be deleted and is
        // valid only while the answer lives.
        auto* notice = answer.add_maintenancedatas();
        notice->set_title("점검 \"A\"\n");
        notice->set_enddatetime(-5);
        // Only the quotes and the newline in the title are escaped; the Korean text stays as raw
        // UTF-8. The timestamp comes before errorCode although it was set second.
        QCOMPARE(
            protocol::writeJson(answer),
            QByteArray("{\"header\":{\"timestamp\":\"18446744073709551615\",\"errorCode\":\"ERR_FAILED\"},"
                       "\"maintenanceDatas\":[{\"title\":\"점검 \\\"A\\\"\\n\",\"endDatetime\":\"-5\"}]}"));
        // What is written reads back the same.
        NotificationRes again;
        protocol::mergeFromJsonText(protocol::writeJson(answer), &again);
        // Comparing serialized bytes also catches a field that was lost or was set needlessly to
        // its default, which comparing values one by one could miss.
        QCOMPARE(again.SerializeAsString(), answer.SerializeAsString());
    }

    void readsAnswers_data() {
        QTest::addColumn<QString>("type");
        // Rows wrap this value in QByteArray explicitly, because Qt Test stores a bare literal as
        // QString, which would not match the column type.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");

        QTest::newRow("login without launcher update")
            << "LoginRes"
            << QByteArray("{\"playAppUpdate\":{\"updateUrl\":\"http://h/s.exe\",\"sha256\":\"ab\"}}")
            << "{playAppUpdate: {updateUrl: http://h/s.exe, sha256: ab}}";
        // An error code in the header does not make parsing throw; the caller gets the message and
        // has to look at the code itself.
        QTest::newRow("failed header is just data")
            << "LoginRes"
            << QByteArray("{\"header\":{\"errorCode\":\"ERR_FAILED\",\"errorMessage\":\"x\"},"
                          "\"launcherAppUpdate\":{\"updateUrl\":\"u\"}}")
            << "{header: {errorCode: ERR_FAILED, errorMessage: x}, launcherAppUpdate: {updateUrl: u}}";
        QTest::newRow("unknown member ignored, snake case accepted")
            << "NotificationRes"
            << QByteArray("{\"whatever\":[1,2],\"maintenance_datas\":[{\"title\":\"t\"}]}")
            << "{maintenanceDatas: [{title: t}]}";
        // The output puts isRequired before updateUrl, the reverse of the input, so the log order
        // comes from the message type and not from the body.
        QTest::newRow("snake case for a message field")
            << "LoginRes"
            << QByteArray("{\"launcher_app_update\":{\"update_url\":\"u\",\"is_required\":true}}")
            << "{launcherAppUpdate: {isRequired: true, updateUrl: u}}";
        // A null member leaves its field unset, so header vanishes. playAppUpdate is an object, so
        // it counts as present even though nothing inside it was set.
        QTest::newRow("null members skipped")
            << "LoginRes" << QByteArray("{\"header\":null,\"playAppUpdate\":{\"updateUrl\":null}}")
            << "{playAppUpdate: {}}";
        QTest::newRow("error code by name")
            << "HeaderRes" << QByteArray("{\"errorCode\":\"ERR_FAILED\"}") << "{errorCode: ERR_FAILED}";
        QTest::newRow("error code by number")
            << "HeaderRes" << QByteArray("{\"errorCode\":-1}") << "{errorCode: ERR_FAILED}";
        // An unrecognised enum value is dropped without an error, by name here and by number in
        // the next row, so the log shows no errorCode at all.
        QTest::newRow("unknown error code name stays unset")
            << "HeaderRes" << QByteArray("{\"errorCode\":\"ERR_TIMEOUT\"}") << "{}";
        QTest::newRow("unknown error code number stays unset")
            << "HeaderRes" << QByteArray("{\"errorCode\":7}") << "{}";
        QTest::newRow("64-bit as number")
            << "NotificationRes" << QByteArray("{\"maintenanceDatas\":[{\"endDatetime\":1767225600}]}")
            << "{maintenanceDatas: [{endDatetime: 1767225600}]}";
        QTest::newRow("64-bit as string")
            << "NotificationRes" << QByteArray("{\"maintenanceDatas\":[{\"endDatetime\":\"1767225600\"}]}")
            << "{maintenanceDatas: [{endDatetime: 1767225600}]}";
        // Going through a double would round this to 2^64, which no longer fits in a uint64, so
        // the digits must be parsed directly.
        QTest::newRow("uint64 beyond double precision")
            << "HeaderRes" << QByteArray("{\"timestamp\":\"18446744073709551615\"}")
            << "{timestamp: 18446744073709551615}";
        QTest::newRow("empty body") << "LoginRes" << QByteArray("") << "{}";

        QTest::newRow("object where a list belongs")
            << "NotificationRes" << QByteArray("{\"maintenanceDatas\":{\"title\":\"t\"}}")
            << "error: FormatException: expected an array for "
               "velmora.launcher.protocol.NotificationRes.maintenanceDatas, got object at maintenanceDatas";
        // List indexes in the path count from zero: the empty first element is accepted and the
        // fault is reported in maintenanceDatas[1].
        QTest::newRow("wrong kind deep inside names its path")
            << "NotificationRes" << QByteArray("{\"maintenanceDatas\":[{},{\"endDatetime\":true}]}")
            << "error: FormatException: expected int64 for "
               "velmora.launcher.protocol.MaintenanceData.endDatetime, "
               "got bool at maintenanceDatas[1].endDatetime";
        // Text fields take no numbers, although 64-bit fields accept both a number and a string of
        // digits.
        QTest::newRow("number for text")
            << "LoginRes" << QByteArray("{\"playAppUpdate\":{\"updateUrl\":5}}")
            << "error: FormatException: expected string for "
               "velmora.launcher.protocol.AppUpdateData.updateUrl, got number at "
               "playAppUpdate.updateUrl";
        QTest::newRow("fraction for an integer")
            << "HeaderRes" << QByteArray("{\"timestamp\":1.5}")
            << "error: FormatException: not an integer for velmora.launcher.protocol.HeaderRes.timestamp at "
               "timestamp";
        QTest::newRow("text that is no integer") << "HeaderRes" << QByteArray("{\"timestamp\":\"12a\"}")
                                                 << "error: FormatException: not a decimal integer for "
                                                    "velmora.launcher.protocol.HeaderRes.timestamp: 12a "
                                                    "at timestamp";
        QTest::newRow("enum as a bool")
            << "HeaderRes" << QByteArray("{\"errorCode\":true}")
            << "error: FormatException: expected enum for "
               "velmora.launcher.protocol.HeaderRes.errorCode, got bool at errorCode";
        QTest::newRow("array as the whole body") << "LoginRes" << QByteArray("[{}]")
                                                 << "error: FormatException: expected a JSON object for "
                                                    "velmora.launcher.protocol.LoginRes, got array at "
                                                    "(root)";
        // Null is skipped as a member but refused as the body. With no member entered yet, the
        // path reads (root).
        QTest::newRow("null as the whole body") << "LoginRes" << QByteArray("null")
                                                << "error: FormatException: expected a JSON object for "
                                                   "velmora.launcher.protocol.LoginRes, got null at (root)";
        QTest::newRow("null between blanks") << "NotificationRes" << QByteArray(" null\n")
                                             << "error: FormatException: expected a JSON object for "
                                                "velmora.launcher.protocol.NotificationRes, got null at "
                                                "(root)";
        // A body of blanks counts as empty and gives an unset message, unlike the blank-padded
        // null above.
        QTest::newRow("blanks only") << "LoginRes" << QByteArray(" \n") << "{}";
        QTest::newRow("not JSON") << "LoginRes" << QByteArray("{oops")
                                  << "error: FormatException: answer body is not JSON: unterminated object";
    }
    void readsAnswers() {
        QFETCH(QString, type);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(readAs(type, json), expected);
    }

    // Blanks between tokens go, but the space and the escaped quote inside the string stay, and b
    // remains ahead of a.
    void compactsWithoutReordering() {
        QCOMPARE(protocol::compactJsonText("{ \"b\" : [ 1 , 2 ],\n \"a\": \"x \\\" y\" }"),
                 QStringLiteral("{\"b\":[1,2],\"a\":\"x \\\" y\"}"));
    }

    // Being nested in another message does not decide the outcome: MaintenanceData is a list
    // element of NotificationRes and is still created, while HeaderRes and AppUpdateData give an
    // empty result.
    void factoryMakesOnlyStandaloneMessages() {
        const protocol::ProtocolFactory factory;
        QVERIFY(factory.GetProtocol<LoginReq>());
        QVERIFY(factory.GetProtocol<LoginRes>());
        QVERIFY(factory.GetProtocol<MaintenanceData>());
        QVERIFY(factory.GetProtocol<NotificationReq>());
        QVERIFY(factory.GetProtocol<NotificationRes>());
        QVERIFY(!factory.GetProtocol<HeaderRes>());
        QVERIFY(!factory.GetProtocol<AppUpdateData>());
    }
};

// Supplies a main with a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestProtocol)
#include "test_protocol.moc"
