// SPDX-License-Identifier: GPL-3.0-or-later
// Behaviour of the tally model: counting, limits, category selection and count texts.
#include "model/tally.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quilmet;

// Checks the tally through its public calls and the constant name tables beside it. The tests that
// need a tally make their own, so no count or category carries over from one to another. A count
// belongs to a character (0 to 8) and a category (0 to 16). Adjusting takes just the character and
// uses the current category, which is 0 in a fresh tally, so the tests select a category first
// where they want another. Refused calls are recognised by their empty result, and the tests then
// check that the state stayed as it was.
class TallyTest : public QObject
{
    Q_OBJECT

private slots:
    void adjustCountStepsWithinRange_data();
    void adjustCountStepsWithinRange();
    void adjustCountTouchesOnlyTheCurrentCategorysCell();
    void adjustCountIgnoresCharacterOutOfRange_data();
    void adjustCountIgnoresCharacterOutOfRange();
    void selectCategoryGivesItsNameAndCountsAndMakesItCurrent();
    void selectCategoryIgnoresIndexOutOfRange_data();
    void selectCategoryIgnoresIndexOutOfRange();
    void clearCountsKeepsCurrentCategory();
    void cellsAreLaidOutInBlocksOfNine();
    void countText_data();
    void countText();
    void exportNamesDifferFromDisplayNamesInRipplesAndAnimations();
};

void TallyTest::adjustCountStepsWithinRange_data()
{
    // A row gives the count before, the step, the count expected afterwards, and whether
    // adjustCount should return a value at all.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("stored");

    QTest::newRow("left press on zero") << 0 << 1 << 1 << true;
    QTest::newRow("right press on zero gives minus one") << 0 << -1 << -1 << true;
    QTest::newRow("left press on minus one gives zero") << -1 << 1 << 0 << true;
    QTest::newRow("up to the highest") << 32766 << 1 << 32767 << true;
    // 32768 doesn't fit the 16-bit cell: the step is refused and the count stays at 32767 instead
    // of wrapping to -32768.
    QTest::newRow("beyond the highest is refused") << 32767 << 1 << 32767 << false;
    QTest::newRow("down to the lowest") << -32767 << -1 << -32768 << true;
    QTest::newRow("beyond the lowest is refused") << -32768 << -1 << -32768 << false;
    QTest::newRow("down from the highest") << 32767 << -1 << 32766 << true;
    QTest::newRow("up from the lowest") << -32768 << 1 << -32767 << true;
}

void TallyTest::adjustCountStepsWithinRange()
{
    QFETCH(int, before);
    QFETCH(int, delta);
    QFETCH(int, after);
    QFETCH(bool, stored);

    Tally tally;
    CountTable counts{};
    // Category 0 is current in a fresh tally, so the cell prepared here is the one that
    // adjustCount(4, delta) changes.
    counts[cellIndex(4, 0)] = static_cast<std::int16_t>(before);
    tally.replaceCounts(counts);

    const auto result = tally.adjustCount(4, delta);

    QCOMPARE(result.has_value(), stored);
    // A refused step returns no value, so the result may be read only when one was stored.
    if (stored)
        QCOMPARE(int{*result}, after);
    // Checked for refused steps too, where after equals before.
    QCOMPARE(int{tally.count(4, 0)}, after);
}

void TallyTest::adjustCountTouchesOnlyTheCurrentCategorysCell()
{
    Tally tally;
    tally.selectCategory(5);
    tally.adjustCount(2, 1);
    tally.adjustCount(2, 1);
    tally.adjustCount(8, -1);

    // With category 5 current, character 2 is cell 2 + 9 × 5 = 47 and character 8 is cell 53.
    // Comparing the whole table catches a step that lands in any other cell.
    CountTable expected{};
    expected[cellIndex(2, 5)] = 2;
    expected[cellIndex(8, 5)] = -1;
    QCOMPARE(tally.counts(), expected);
}

void TallyTest::adjustCountIgnoresCharacterOutOfRange_data()
{
    QTest::addColumn<int>("character");
    // In category 0 an unchecked character 9 would land in cell 9, which is character 0 of
    // category 1: a wrong count without any access past the table. Hence the test compares the
    // whole table.
    QTest::newRow("just past the last") << 9;
    QTest::newRow("largest byte") << 255;
}

void TallyTest::adjustCountIgnoresCharacterOutOfRange()
{
    QFETCH(int, character);
    Tally tally;
    QVERIFY(!tally.adjustCount(static_cast<CharacterIndex>(character), 1));
    QCOMPARE(tally.counts(), CountTable{});
}

void TallyTest::selectCategoryGivesItsNameAndCountsAndMakesItCurrent()
{
    Tally tally;
    CountTable counts{};
    for (int c = 0; c < characterCount; ++c) {
        // Gives the nine characters -40, -30 and so on up to 40, all different, so that counts
        // returned in the wrong order show.
        counts[cellIndex(static_cast<CharacterIndex>(c), 12)] = static_cast<std::int16_t>(c * 10 - 40);
        counts[cellIndex(static_cast<CharacterIndex>(c), 0)] = 7; // the current category's, never shown
    }
    tally.replaceCounts(counts);

    const auto selected = tally.selectCategory(12);
    QVERIFY(selected);
    QCOMPARE(std::string(selected->name), std::string("ripple2"));
    QCOMPARE(selected->counts, (CategoryCounts{-40, -30, -20, -10, 0, 10, 20, 30, 40}));
    QCOMPARE(int{tally.currentCategory()}, 12);

    // Selecting the current category again gives the same and changes nothing.
    const auto again = tally.selectCategory(12);
    QVERIFY(again);
    QCOMPARE(again->counts, selected->counts);
    QCOMPARE(int{tally.currentCategory()}, 12);
    QCOMPARE(tally.counts(), counts);
}

void TallyTest::selectCategoryIgnoresIndexOutOfRange_data()
{
    QTest::addColumn<int>("category");
    // Valid categories run from 0 to 16.
    QTest::newRow("just past the last") << 17;
    QTest::newRow("largest byte") << 255;
}

void TallyTest::selectCategoryIgnoresIndexOutOfRange()
{
    QFETCH(int, category);
    Tally tally;
    // Starts from a category other than 0, so that falling back to the first category can't pass
    // for keeping the current one.
    tally.selectCategory(3);
    QVERIFY(!tally.selectCategory(static_cast<CategoryIndex>(category)));
    QCOMPARE(int{tally.currentCategory()}, 3);
}

void TallyTest::clearCountsKeepsCurrentCategory()
{
    Tally tally;
    // The last category is chosen and given a count first: both a clear that leaves counts and one
    // that resets the category to 0 would then show.
    tally.selectCategory(16);
    tally.adjustCount(0, -1);
    tally.clearCounts();
    QCOMPARE(tally.counts(), CountTable{});
    QCOMPARE(int{tally.currentCategory()}, 16);
}

void TallyTest::cellsAreLaidOutInBlocksOfNine()
{
    // A fresh tally counts into "special" before any category is chosen.
    Tally tally;
    tally.adjustCount(0, 1);
    QCOMPARE(int{tally.counts()[0]}, 1);

    tally.selectCategory(1);
    tally.adjustCount(2, -1);
    QCOMPARE(int{tally.counts()[11]}, -1); // character 3 of "sweet": element 2 + 9 × 1
    // Reading by character and category must reach the same cell as the raw index 11.
    QCOMPARE(int{tally.count(2, 1)}, -1);
}

void TallyTest::countText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << u"0"_s;
    QTest::newRow("minus one") << -1 << u"-1"_s;
    QTest::newRow("no leading zero") << 12 << u"12"_s;
    QTest::newRow("negative two digits") << -12 << u"-12"_s;
    QTest::newRow("highest") << 32767 << u"32767"_s;
    QTest::newRow("lowest") << -32768 << u"-32768"_s;
}

void TallyTest::countText()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    // The namespace is needed: inside this method the plain name countText means the test method
    // itself, which hides the function under test.
    QCOMPARE(QString::fromStdString(quilmet::countText(count)), text);
}

void TallyTest::exportNamesDifferFromDisplayNamesInRipplesAndAnimations()
{
    // The bytes EF BD 9E are the full-width tilde in UTF-8. The literals are split after it
    // because a hex escape takes in every hex digit that follows: the 9 or 1 would otherwise
    // become part of \x9E.
    const char* const expected[][2] = {
        {"ripple1", "ripple1\xEF\xBD\x9E"
                    "9"},
        {"ripple2", "ripple10\xEF\xBD\x9E"
                    "18"},
        {"animation1", "animation1\xEF\xBD\x9E"
                       "9"},
        {"animation2", "animation10\xEF\xBD\x9E"
                       "18"},
    };
    for (int k = 0; k < categoryCount; ++k) {
        const Category& row = CategoryTable[k];
        // Rows 11 to 14 hold the two ripples and the two animations, so k - 11 gives their place
        // in expected; row 12, for example, is "ripple2" at place 1. In the other rows both names
        // must agree.
        if (k >= 11 && k <= 14) {
            QCOMPARE(row.displayName, std::string_view(expected[k - 11][0]));
            QCOMPARE(row.exportName, std::string_view(expected[k - 11][1]));
        } else {
            QCOMPARE(row.exportName, row.displayName);
        }
    }
    // The label reads 1（あ）, with full-width parentheses, spelled as UTF-8 bytes.
    QCOMPARE(CharacterTable[0].headerLabel, std::string_view("1\xEF\xBC\x88\xE3\x81\x82\xEF\xBC\x89"));
}

QTEST_APPLESS_MAIN(TallyTest)
#include "tst_tally.moc"
