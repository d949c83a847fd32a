#include "core/ui/accessible_role.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace core {

namespace {

constexpr char kRoleProperty[] = "zenthraAccessibleRole";

// Consulted before Qt's own factories, for every class of an object from the most derived up:
// only widgets given a role here are answered; the rest keep Qt's interfaces.
QAccessibleInterface* roleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    static const bool installed = []() {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

} // namespace core
