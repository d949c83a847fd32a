#include "core/network/download/proxy_lookup.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>
#include <QThread>
#include <QUrl>

#include <mutex>

namespace download {

QByteArray systemProxyFor(const QString& url) {
    // The system's proxy settings, as Qt reads them for the service exchanges (environment
    // variables on Linux, the Internet settings on Windows). An empty answer goes direct.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(url)));
    for (const QNetworkProxy& proxy : proxies) {
        QByteArray scheme;
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy)
            scheme = "http://";
        else if (proxy.type() == QNetworkProxy::Socks5Proxy)
            scheme = "socks5h://";
        else
            return {};
        QByteArray credentials;
        if (!proxy.user().isEmpty())
            credentials =
                QUrl::toPercentEncoding(proxy.user()) + ':' + QUrl::toPercentEncoding(proxy.password()) + '@';
        return scheme + credentials + QUrl::toAce(proxy.hostName()) + ':' + QByteArray::number(proxy.port());
    }
    return {};
}

namespace {

struct ProxyThread {
    QThread* thread = nullptr;
    QObject* context = nullptr; // lives in `thread`: what is posted to it runs there
};

std::mutex proxyThreadMutex;
ProxyThread proxyThread;

// Ends the thread with the application when it is idle; one still inside a hung lookup is left
// to the process's end rather than waited for.
void endProxyThread() {
    std::lock_guard lock(proxyThreadMutex);
    if (!proxyThread.thread)
        return;
    QMetaObject::invokeMethod(proxyThread.context, &QObject::deleteLater, Qt::QueuedConnection);
    proxyThread.thread->quit();
    if (proxyThread.thread->wait(1000))
        delete proxyThread.thread;
    proxyThread = {};
}

QObject* proxyContext() {
    std::lock_guard lock(proxyThreadMutex);
    if (!proxyThread.thread) {
        proxyThread.thread = new QThread;
        proxyThread.thread->setObjectName(QStringLiteral("proxy lookup"));
        proxyThread.context = new QObject;
        proxyThread.context->moveToThread(proxyThread.thread);
        proxyThread.thread->start();
        qAddPostRoutine(&endProxyThread);
    }
    return proxyThread.context;
}

} // namespace

void prepareProxyThread() {
    proxyContext();
}

void askOnProxyThread(std::function<QByteArray()> lookup, std::function<void(QByteArray)> answer) {
    QMetaObject::invokeMethod(
        proxyContext(),
        [lookup = std::move(lookup), answer = std::move(answer)]() { answer(lookup()); },
        Qt::QueuedConnection);
}

} // namespace download
