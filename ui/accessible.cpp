// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds of the program's own controls: their roles and actions.
#include "ui/accessible.h"

#include "ui/aboutwindow.h"
#include "ui/filedialog.h"
#include "ui/filelists.h"
#include "ui/mousedownbutton.h"

#include <QAccessibleWidget>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// A character's button, which a screen reader counts with as the mouse does: increase is a left
// press, decrease a right one, the limits and the beep included.
class CountButtonInterface : public QAccessibleWidget
{
public:
    explicit CountButtonInterface(MouseDownButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return button()->text();
        return own;
    }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == increaseAction())
            emit button()->mouseDown(Qt::LeftButton);
        else if (actionName == decreaseAction())
            emit button()->mouseDown(Qt::RightButton);
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    MouseDownButton* button() const { return static_cast<MouseDownButton*>(widget()); }
};

// The dialog's drive selector, named by what it selects and valued by the drive it shows (Qt's own
// names a selector on Linux by its value alone).
class DriveListInterface : public QAccessibleWidget
{
public:
    explicit DriveListInterface(DriveList* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == showMenuAction())
            list()->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    DriveList* list() const { return static_cast<DriveList*>(widget()); }
};

QAccessibleInterface* programInterface(const QString& className, QObject* object)
{
    // Asked for each class of the object in turn, the object's own first.
    if (className == QLatin1StringView(MouseDownButton::staticMetaObject.className()))
        return new CountButtonInterface(static_cast<MouseDownButton*>(object));
    // The drive selector has no class of its own to Qt's meta-objects.
    if (auto* list = dynamic_cast<DriveList*>(object))
        return new DriveListInterface(list);
    if (className == QLatin1StringView(FileDialog::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    if (className == QLatin1StringView(AboutWindow::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    QAccessible::installFactory(programInterface);
}

} // namespace quilmet
