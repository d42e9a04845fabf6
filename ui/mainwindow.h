// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the category and character buttons, the count labels and the file buttons.
#pragma once

#include "model/catalogue.h"
#include "ui/filedialog.h"

#include <array>
#include <QMainWindow>
#include <QPointer>

class QLabel;

namespace quilmet {

class AboutWindow;
class MouseDownButton;
class RecoveryCopy;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the path of the state file last saved or loaded.
    void setFilePath(const QString& path);

    // Keeps the recovery copy of the counts as they change, and loads the last run's from the menu.
    // Without one, no copy is written and the menu finds none.
    void setRecoveryCopy(RecoveryCopy* recovery);

private:
    void createMenu();
    void createControls();

    void Form_Load();
    void card_Click(int index);
    void number_MouseDown(int index, Qt::MouseButton button);
    void ver_Click();
    void previous_Click();
    void save_Click();
    void load_Click();
    void html_Click();
    void csv_Click();
    void showFileDialog(FileDialogKind kind);
    void showCount(int index, CategoryIndex category, int count);
    void noteCountsChanged();
    // Notes a replacement of the whole table, by a load or by the menu item, just before it; after
    // it, noteCountsChanged notes it as any change.
    void noteCountsToBeReplaced();

    QLabel* m_filepath = nullptr;
    QLabel* m_label1 = nullptr;
    std::array<MouseDownButton*, characterCount> m_number{};
    std::array<QLabel*, characterCount> m_laNumber{};

    QPointer<AboutWindow> m_helpVer;
    RecoveryCopy* m_recovery = nullptr;
    bool m_findingPrevious = false;
    // Each dialog while it is open, set as it is built, which runs no event: a press on its button
    // then brings it to the front, even while it still finds its start directory, and opens no second.
    std::array<QPointer<FileDialog>, fileDialogCount> m_fileDialogs;
};

// Ends the program at once: every window closes without a question and without saving.
void endProgram();

} // namespace quilmet
