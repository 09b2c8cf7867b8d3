#pragma once
// What makes a group, for the list grid and the editable grids alike: the rows are put in the order of
// their group values, level by level and stable (rows of one group keep their order), then each level
// is cut into runs of consecutive rows with equal values. A group's caption reads "Contrat : C1 (2)".

#include <QString>

#include <algorithm>
#include <vector>

namespace grid {

// compare(level, a, b) orders two rows by the group value of that level: < 0, 0 (same group), > 0.
template <class Row, class Compare>
void orderForGroups(std::vector<Row> &rows, int levels, Compare compare)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        for (int level = 0; level < levels; ++level) {
            const int c = compare(level, a, b);
            if (c)
                return c < 0;
        }
        return false;
    });
}

struct GroupRun
{
    qint64 first, last; // [first, last) in the ordered rows
};

// The groups of one level within [first, last) of rows ordered by orderForGroups.
template <class Row, class Compare>
std::vector<GroupRun> groupRuns(const std::vector<Row> &rows, qint64 first, qint64 last, int level, Compare compare)
{
    std::vector<GroupRun> runs;
    qint64 start = first;
    while (start < last) {
        qint64 end = start + 1;
        while (end < last && compare(level, rows[size_t(start)], rows[size_t(end)]) == 0)
            ++end;
        runs.push_back({start, end});
        start = end;
    }
    return runs;
}

inline QString groupCaption(const QString &columnCaption, const QString &value, qint64 count)
{
    return columnCaption + QStringLiteral(" : ") + value + QStringLiteral(" (%1)").arg(count);
}

} // namespace grid
