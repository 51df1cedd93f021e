// The Wren host's test fixture: a real WrenVm over a real mount of a temporary project folder (or a zip of it),
// with every log line captured, so tests run real scripts exactly as the host does.
#pragma once

#include "../host/host_test_support.h"

#include "core/fs_mount.h"
#include "log/logger.h"
#include "wren/wren_vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace WrenTest
{

class WrenHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs.ensureInitialized());
        Orvel::Logger::Flush(); // a flood logged by an earlier test does not drop this test's lines
        Orvel::Logger::SetTerminalSink([this](Orvel::Logger::LogLevel level, const std::string& line) {
            logLines.push_back({level, line});
        });
    }

    void TearDown() override
    {
        wren.shutdown();
        Orvel::Logger::SetTerminalSink({});
        fs.shutdown();
    }

    // Writes `files` (name, text) into the project folder.
    void writeProject(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& [name, text] : files)
        {
            project.write("project/" + name, text);
        }
    }

    // Mounts the project folder, or a zip made of it when `asZip`.
    void mountProject(bool asZip)
    {
        std::string root = project.path("project");
        if (asZip)
        {
            const std::string zip = project.path("project.zip");
            ASSERT_TRUE(HostTest::zipFolder(root, zip));
            root = zip;
        }
        ASSERT_TRUE(fs.mount(root));
        mounted = root;
    }

    // Loads main.wren of the mounted project as the host does.
    bool loadMain() { return wren.loadGameScript("game", Orvel3D::FsMount::readTextFile("main.wren")); }

    // The texts that scripts printed, in order ("[Wren] " lines without the lone newlines).
    std::vector<std::string> printed() const
    {
        std::vector<std::string> texts;
        for (const auto& [level, line] : logLines)
        {
            const size_t at = line.find("[Wren] ");
            if (at == std::string::npos)
                continue;
            std::string text = line.substr(at + 7);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (!text.empty())
                texts.push_back(text);
        }
        return texts;
    }

    // How many log lines contain `needle`.
    size_t logCount(const std::string& needle) const
    {
        return static_cast<size_t>(std::count_if(logLines.begin(), logLines.end(), [&](const auto& entry) {
            return entry.second.find(needle) != std::string::npos;
        }));
    }

    HostTest::TempDir project;
    Orvel3D::FsMount fs;
    std::string mounted;
    Orvel3D::WrenVm wren;
    std::vector<std::pair<Orvel::Logger::LogLevel, std::string>> logLines;
};

} // namespace WrenTest
