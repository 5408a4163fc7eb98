// Reads an OJN file and the OJM it names with O2Game's own loaders
// (Game/src/Data/OJN.cpp, OJM.cpp and Util/Util.cpp, compiled beside this
// file by setup-readers.sh) and prints what O2Game makes of them, one fact a
// line, tab-separated, in the same shape as Open2jamDump:
//
//   reader  o2game
//   title   <title as O2Game decodes it: EUC-KR through iconv, as its Chart does>
//   artist  <artist, the same way>
//   samples <count> <ids, comma-separated>          (RefValue of each OJM sample)
//   diff    <EX|NX|HX> <note count in the header> <notes + background sounds> <valid 1|0>
//   event   <diff> <measure + position> <start ms> <lane 1-7|bg> <normal|long> <sample id> <1|0: in the OJM> [<end ms>]
//
// Times are O2Game's own (StartTime, EndTime of its O2Note), less its 1.5 s
// lead-in. A long note is one event (O2Game pairs the cells and plays the
// sample of the end cell).
#include "OJN.h"
#include "Util/Util.hpp"

#include <cstdio>
#include <exception>
#include <set>
#include <string>

namespace {
    const char *const kDifficulties[] = { "EX", "NX", "HX" };
    const double      kLeadIn = 1500.0;

    std::string Text(const char *bytes, size_t size)
    {
        std::u8string text = CodepageToUtf8(bytes, size, "euc-kr");
        std::string   out(text.begin(), text.end());
        size_t        end = out.find('\0');
        if (end != std::string::npos) {
            out.resize(end);
        }
        for (char &c : out) {
            if (c == '\t' || c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        return out;
    }
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: o2game_dump FILE.ojn\n");
        return 2;
    }
    std::filesystem::path path = argv[1];
    O2::OJN               ojn;
    try {
        ojn.Load(path, true);
    } catch (const std::exception &e) {
        std::printf("reader\to2game\nerror\t%s\n", e.what());
        return 1;
    }

    std::printf("reader\to2game\n");
    std::printf("title\t%s\n", Text(ojn.Header.title, sizeof(ojn.Header.title)).c_str());
    std::printf("artist\t%s\n", Text(ojn.Header.artist, sizeof(ojn.Header.artist)).c_str());

    std::set<int> ids;
    for (auto &sample : ojn.Difficulties[0].Samples) {
        ids.insert(static_cast<int>(sample.RefValue));
    }
    std::string idList;
    for (int id : ids) {
        if (!idList.empty()) {
            idList += ',';
        }
        idList += std::to_string(id);
    }
    std::printf("samples\t%zu\t%s\n", ids.size(), idList.c_str());

    for (int d = 0; d < 3; d++) {
        auto &diff = ojn.Difficulties[d];
        std::printf("diff\t%s\t%d\t%zu\t%d\n", kDifficulties[d], ojn.Header.note_count[d],
                    diff.Notes.size() + diff.AutoSamples.size(), diff.Valid ? 1 : 0);
        for (auto &note : diff.Notes) {
            std::printf("event\t%s\t%.6f\t%.3f\t%d\t%s\t%d\t%d", kDifficulties[d], note.Position,
                        note.StartTime - kLeadIn, note.LaneIndex + 1, note.IsLN ? "long" : "normal",
                        note.SampleRefId, ids.count(note.SampleRefId) ? 1 : 0);
            if (note.IsLN) {
                std::printf("\t%.3f", note.EndTime - kLeadIn);
            }
            std::printf("\n");
        }
        for (auto &sample : diff.AutoSamples) {
            std::printf("event\t%s\t%.6f\t%.3f\tbg\tnormal\t%d\t%d\n", kDifficulties[d], sample.Position,
                        sample.StartTime - kLeadIn, sample.SampleRefId, ids.count(sample.SampleRefId) ? 1 : 0);
        }
    }
    return 0;
}
