// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: the program's name and version, a credit line and a notice line.
#include "ui/aboutwindow.h"

#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/units.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

struct AboutLine
{
    QString text;
    QRect geometry;
    unsigned colour;
};

} // namespace

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(u"help_ver"_s);
    setWindowTitle(u"バージョン情報"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    // Placed by its client area, not its frame.
    setGeometry(QRect(QPoint(twips(5505), twips(2835)), twipsSize(5475, 1500)));

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    const AboutLine lines[] = {
        {u"Quilmet ver3.00"_s, twipsRect(120, 240, 3855, 255), pureBlue},
        {u"制作 Quilmet 開発チーム"_s, twipsRect(2040, 840, 3375, 255), pureBlue},
        {u"GNU GPL v3 以降で配布します。無保証です。"_s, twipsRect(480, 1200, 4935, 255), black},
    };
    for (int i = 0; i < 3; ++i) {
        auto* label = place(new QLabel(lines[i].text, this), u"Label1_%1"_s.arg(i), lines[i].geometry);
        label->setFont(gothicFont(12));
        setTextColour(label, lines[i].colour);
    }
}

} // namespace quilmet
