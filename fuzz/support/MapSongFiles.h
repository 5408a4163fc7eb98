#pragma once
// A song whose files are held in memory, by path: song planning and the
// song's readers run over it as over a folder or an archive.
#include "core/SongFiles.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::fuzz {

class MapSongFiles final : public SongFiles {
public:
    explicit MapSongFiles(std::map<std::string, std::vector<std::uint8_t>> contents)
        : contents_(std::move(contents))
    {
        for (const auto& [path, bytes] : contents_)
            files_.push_back(File{path, {}, bytes.size()});
    }

    const std::vector<File>& files() const override { return files_; }
    std::string describe() const override { return "memory"; }
    void read(const std::vector<std::string>& wanted,
              const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& each,
              std::stop_token stop = {}) const override
    {
        for (std::size_t i = 0; i < wanted.size() && !stop.stop_requested(); ++i) {
            const auto found = contents_.find(wanted[i]);
            if (found == contents_.end())
                continue;
            std::vector<std::uint8_t> bytes = found->second;
            each(i, bytes);
        }
    }

private:
    std::map<std::string, std::vector<std::uint8_t>> contents_;
    std::vector<File> files_;
};

// The song files of a fuzzer's input: a line "=== NAME" starts the file
// NAME; the bytes before the first such line are "song.bms".
inline std::map<std::string, std::vector<std::uint8_t>> SplitSongFiles(std::string_view input)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::uint8_t>* current = &files["song.bms"];
    std::size_t pos = 0;
    while (pos < input.size()) {
        const std::size_t lineEnd = std::min(input.find('\n', pos), input.size());
        const std::string_view line = input.substr(pos, lineEnd - pos);
        if (line.starts_with("=== ")) {
            current = &files[std::string(line.substr(4))];
        } else {
            current->insert(current->end(), line.begin(), line.end());
            if (lineEnd < input.size())
                current->push_back('\n');
        }
        pos = lineEnd + 1;
    }
    return files;
}

} // namespace tarnwell::fuzz
