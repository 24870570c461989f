#pragma once
// A sink that records every call as one line and answers Failed or Detached at a chosen
// call, so tests see exactly what the link asked of the spreadsheet.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "quotix/excel/spreadsheet_sink.h"

namespace VRK::Quotix::Testing {

class RecordingSink final : public ISpreadsheetSink {
public:
    struct Log {
        std::vector<std::string> Calls;
        // 1-based number of the call (counting every call) that answers Answer; 0: none.
        std::size_t FailAt = 0;
        SinkAnswer Answer = SinkAnswer::Failed;
        // Once answered Detached, every later call answers Detached too.
        bool Gone = false;
        int Commands = 0;  // OnExcelCommand
    };

    explicit RecordingSink(Log& log) : m_log(log) {}

    SinkAnswer Attach() override { return Call("Attach"); }
    // Counted apart: the calls a link makes of a sheet are the same for a command and a rewrite.
    void OnExcelCommand() override { ++m_log.Commands; }
    SinkAnswer OpenWorkbook(const std::string& folder, const std::string& name) override
    {
        return Call("OpenWorkbook " + folder + " " + name);
    }
    SinkAnswer SelectSheet(const std::string& name) override { return Call("SelectSheet " + name); }
    SinkAnswer WriteText(int row, int column, std::string_view text) override
    {
        return Call(Cell(row, column) + " text " + std::string(text));
    }
    SinkAnswer WriteNumber(int row, int column, double value) override
    {
        return Call(Cell(row, column) + " number " + Number(value));
    }
    SinkAnswer WriteTwoDecimal(int row, int column, double value) override
    {
        return Call(Cell(row, column) + " 0.00 " + Number(value));
    }
    SinkAnswer WriteUnsigned(int row, int column, std::uint32_t value) override
    {
        return Call(Cell(row, column) + " unsigned " + std::to_string(value));
    }
    SinkAnswer WriteInteger(int row, int column, std::int32_t value) override
    {
        return Call(Cell(row, column) + " integer " + std::to_string(value));
    }
    SinkAnswer Clear(int row, int column) override { return Call(Cell(row, column) + " clear"); }
    SinkAnswer SuspendUpdates() override { return Call("Suspend"); }
    SinkAnswer ResumeUpdates() override { return Call("Resume"); }
    void EndTick() override { m_log.Calls.push_back("EndTick"); }
    void Release() override { m_log.Calls.push_back("Release"); }

    static std::string Cell(int row, int column) { return "R" + std::to_string(row) + "C" + std::to_string(column); }
    // NaN and infinities are written as empty cells by every real sink; shown as such.
    static std::string Number(double value)
    {
        if (!std::isfinite(value))
            return "empty";
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

private:
    SinkAnswer Call(std::string line)
    {
        m_log.Calls.push_back(std::move(line));
        if (m_log.Gone)
            return SinkAnswer::Detached;
        if (m_log.FailAt != 0 && m_log.Calls.size() == m_log.FailAt) {
            m_log.Gone = m_log.Answer == SinkAnswer::Detached;
            return m_log.Answer;
        }
        return SinkAnswer::Done;
    }

    Log& m_log;
};

}  // namespace VRK::Quotix::Testing
