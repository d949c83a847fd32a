#pragma once

#include "features/dialog/domain/dialog_event.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

class QAbstractButton;

namespace features::dialog {

// The one dialog of the shell: a picture, a title, a description and a row of buttons. It keeps
// the environment keys of its texts, not the texts, and looks them up each time it is drawn.
class CommonDialog : public QWidget {
    Q_OBJECT
public:
    CommonDialog(QString titleKey, QString descriptionKey, QList<DialogEvent> buttons,
                 QWidget* parent = nullptr);

    const QString titleKey;
    const QString descriptionKey;
    const QList<DialogEvent> buttons;

    // One button for one entry: its picture, and on press its action and nothing else.
    QAbstractButton* getButton(const DialogEvent& event);

    QSize sizeHint() const override;
    const QList<QAbstractButton*>& buttonWidgets() const { return _buttonWidgets; }
    // The description's lines as drawn in `font`: its own line breaks, each line cut to the
    // panel and no more lines than fit above the buttons, an ellipsis marking any cut.
    QStringList shownDescription(const QString& text, const QFont& font) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap _background;
    QWidget* _buttonRow;
    QList<QAbstractButton*> _buttonWidgets;
};

} // namespace features::dialog
