/*
 * Checks an in-memory event list that numbers its events from 0 in the order they are added and
 * stamps them with the days elapsed since the list was created. The error count covers fatal and
 * error events and follows the current content of the list. Tests that need a known time pass
 * their own clock to the constructor.
 */
#include "foundation/DebugEvents.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(DebugEvents, IdsInOrderAndErrorsCounted)
{
    TDebugEventList list;
    EXPECT_EQ(list.CountErrors(), 0);
    EXPECT_EQ(list.AddFatal(u"TIT"_qs, 12, u"check"_qs, u"a"_qs), 0);
    EXPECT_EQ(list.AddFatal(u"TIT"_qs, 13, u"check"_qs, u"b"_qs), 1);
    EXPECT_EQ(list.AddWarn(u"SUP"_qs, 7, u"write"_qs, u"c"_qs), 2);
    // The two fatal events count and the warning does not; further down only the error raises the
    // count, to 3.
    EXPECT_EQ(list.CountErrors(), 2);
    list.AddError(u"X"_qs, 1, u"p"_qs, u"d"_qs);
    list.AddInfo(u"X"_qs, 1, u"p"_qs, u"e"_qs);
    list.AddDebug(u"X"_qs, 1, u"p"_qs, u"f"_qs);
    EXPECT_EQ(list.CountErrors(), 3);
    ASSERT_EQ(list.Count(), 6);
    const TDebugSeverities expected[] = {dbgFatal, dbgFatal, dbgWarn, dbgError, dbgInfo, dbgDebug};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(list.Items(i).idevent, i);
        EXPECT_EQ(list.Items(i).Severity, expected[i]);
    }
    EXPECT_EQ(list.Items(2).IdElement, 7);
    EXPECT_EQ(list.Items(2).message, u"c"_qs);
    EXPECT_THROW(list.Items(6), std::out_of_range);
    EXPECT_THROW(list.Items(-1), std::out_of_range);
}

TEST(DebugEvents, NamesAreCut)
{
    TDebugEventList list;
    // The letter changes at position 40, so the result shows exactly where the cut falls.
    const QString longName = QString(40, u'p') + QString(20, u'q');
    const QString longMessage(500, u'm');
    list.AddError(u"ABCDEFG"_qs, 1, longName, longMessage);
    EXPECT_EQ(list.Items(0).ProcessName, QString(40, u'p'));
    EXPECT_EQ(list.Items(0).ElementType, u"ABCDE"_qs);
    EXPECT_EQ(list.Items(0).message, longMessage);   // the message is kept whole
}

TEST(DebugEvents, TimestampInDaysSinceCreation)
{
    QDateTime now(QDate(2024, 3, 1), QTime(9, 0));
    // The clock reads now by reference, so moving the variable forward moves the list's time
    // without waiting. 3600 seconds are 1/24 of a day.
    TDebugEventList list([&] { return now; });
    list.AddInfo(u"T"_qs, 1, u"p"_qs, u"start"_qs);
    now = now.addSecs(3600);
    list.AddInfo(u"T"_qs, 2, u"p"_qs, u"later"_qs);
    EXPECT_DOUBLE_EQ(list.Items(0).timestamp, 0.0);
    EXPECT_DOUBLE_EQ(list.Items(1).timestamp, 1.0 / 24);
}

TEST(DebugEvents, SetItemReplacesInPlace)
{
    TDebugEventList list;
    list.AddInfo(u"T"_qs, 1, u"p"_qs, u"a"_qs);
    auto e = std::make_unique<TDebugEvent>();
    e->Severity = dbgError;
    e->message = u"replaced"_qs;
    // The list takes ownership of the new event. The count goes from 0 to 1 because an info event
    // gives way to an error.
    list.SetItem(0, std::move(e));
    EXPECT_EQ(list.Items(0).message, u"replaced"_qs);
    EXPECT_EQ(list.CountErrors(), 1);
    // Index 1 equals the size of the list: SetItem replaces and never appends.
    EXPECT_THROW(list.SetItem(1, std::make_unique<TDebugEvent>()), std::out_of_range);
}

} // namespace
