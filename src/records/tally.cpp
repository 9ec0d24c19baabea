#include "records/tally.h"

#include "records/record.h"

void CTally::Clear()
{
    *this = CTally();
}

void CTally::Step(Attachment& a, bool isNew, const std::string& outcome, long& passed, long& failed,
                  std::map<std::string, long>* byKind)
{
    auto unfail = [&] {
        if (byKind) {
            auto it = byKind->find(a.lastFailure);
            if (it != byKind->end() && --it->second == 0)
                byKind->erase(it);
        }
        --failed;
    };
    if (outcome == OUTCOME_PASS) {
        if (a.passed)
            return;
        if (!isNew)
            unfail();
        a.passed = true;
        ++passed;
        return;
    }
    // A failure after a pass leaves the reader passed.
    if (a.passed)
        return;
    if (!isNew)
        unfail();
    a.lastFailure = outcome;
    ++failed;
    if (byKind)
        ++(*byKind)[outcome];
}

void CTally::Add(const std::string& tool, const std::string& attachment, const std::string& outcome)
{
    if (IsMonitorTool(tool)) {
        auto r = m_readers.emplace(attachment, Attachment());
        Step(r.first->second, r.second, outcome, m_passed, m_failed, &m_failedByKind);
    } else if (IsGidTool(tool)) {
        auto r = m_stamps.emplace(attachment, Attachment());
        Step(r.first->second, r.second, outcome, m_gidPassed, m_gidFailed, nullptr);
    }
}

bool CTally::operator==(const CTally& o) const
{
    return m_passed == o.m_passed && m_failed == o.m_failed && m_failedByKind == o.m_failedByKind &&
           m_gidPassed == o.m_gidPassed && m_gidFailed == o.m_gidFailed;
}
