// Reads an OJN file and the OJM it names with open2jam's own parsers
// (org.open2jam.parsers, compiled beside this file by setup-readers.sh) and
// prints what open2jam makes of them, one fact a line, tab-separated:
//
//   reader  open2jam
//   title   <title as open2jam decodes it>
//   artist  <artist as open2jam decodes it>
//   samples <count> <ids, comma-separated>        (sample ids of the OJM)
//   sample  <id> <name as open2jam reads it>      (one line a sample)
//   diff    <EX|NX|HX> <note count in the header> <events>
//   event   <diff> <measure + position> <time ms> <lane 1-7|bg> <normal|hold|release> <sample id> <1|0: in the OJM>
//
// Times: open2jam's renderer (Render.construct_velocity_tree) walks the
// events in order: a measure lasts 4 beats times its channel 0 length, an
// event of an OJN chart sits at position * 4 beats of its measure (the
// position is not scaled by the measure length), tempo from channel 1. The
// same walk is done here, from the events open2jam's parser returns; the
// times start at 0 (open2jam adds a 1.5 s lead-in).
import java.io.File;
import java.util.Map;
import java.util.TreeSet;
import org.open2jam.parsers.Chart;
import org.open2jam.parsers.ChartList;
import org.open2jam.parsers.ChartParser;
import org.open2jam.parsers.Event;
import org.open2jam.parsers.EventList;
import org.open2jam.parsers.utils.SampleData;

public class Open2jamDump {
    private static final String[] DIFFICULTIES = {"EX", "NX", "HX"};
    private static final double BEATS_PER_MSEC = 4 * 60 * 1000;

    private static String clean(String s) {
        return s == null ? "" : s.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: Open2jamDump FILE.ojn");
            System.exit(2);
        }
        // open2jam's parsers log through java.util.logging: keep stdout clean.
        java.util.logging.LogManager.getLogManager().reset();
        // fixEventList and friends print to System.out: take the events raw.
        ChartList list = ChartParser.parseFile(new File(args[0]));
        if (list == null || list.size() != 3) {
            System.out.println("error\topen2jam could not read " + args[0]);
            System.exit(1);
        }
        StringBuilder out = new StringBuilder();
        out.append("reader\topen2jam\n");
        out.append("title\t").append(clean(list.get(0).getTitle())).append('\n');
        out.append("artist\t").append(clean(list.get(0).getArtist())).append('\n');

        Map<Integer, SampleData> samples = list.get(0).getSamples();
        TreeSet<Integer> ids = new TreeSet<>(samples.keySet());
        StringBuilder idList = new StringBuilder();
        for (int id : ids) {
            if (idList.length() > 0) idList.append(',');
            idList.append(id);
        }
        out.append("samples\t").append(ids.size()).append('\t').append(idList).append('\n');
        for (int id : ids) {
            out.append("sample\t").append(id).append('\t').append(clean(samples.get(id).getName())).append('\n');
        }

        for (int d = 0; d < 3; d++) {
            Chart chart = list.get(d);
            EventList events = chart.getEvents();
            out.append("diff\t").append(DIFFICULTIES[d]).append('\t').append(chart.getNoteCount())
               .append('\t').append(events.size()).append('\n');

            int measure = 0;
            double timer = 0;
            double bpm = chart.getBPM();
            double fracMeasure = 1;
            double pointer = 0;
            for (Event e : events) {
                while (e.getMeasure() > measure) {
                    timer += (BEATS_PER_MSEC * (fracMeasure - pointer)) / bpm;
                    measure++;
                    fracMeasure = 1;
                    pointer = 0;
                }
                double position = e.getPosition();
                timer += (BEATS_PER_MSEC * (position - pointer)) / bpm;
                pointer = position;
                String lane;
                switch (e.getChannel()) {
                    case BPM_CHANGE: bpm = e.getValue(); continue;
                    case TIME_SIGNATURE: fracMeasure = e.getValue(); continue;
                    case NOTE_1: lane = "1"; break;
                    case NOTE_2: lane = "2"; break;
                    case NOTE_3: lane = "3"; break;
                    case NOTE_4: lane = "4"; break;
                    case NOTE_5: lane = "5"; break;
                    case NOTE_6: lane = "6"; break;
                    case NOTE_7: lane = "7"; break;
                    case AUTO_PLAY: lane = "bg"; break;
                    default: continue;
                }
                String kind;
                switch (e.getFlag()) {
                    case HOLD: kind = "hold"; break;
                    case RELEASE: kind = "release"; break;
                    default: kind = "normal"; break;
                }
                int sample = e.getSample().sample_id;
                out.append("event\t").append(DIFFICULTIES[d])
                   .append('\t').append(String.format(java.util.Locale.ROOT, "%.6f", e.getTotalPosition()))
                   .append('\t').append(String.format(java.util.Locale.ROOT, "%.3f", timer))
                   .append('\t').append(lane).append('\t').append(kind).append('\t').append(sample)
                   .append('\t').append(samples.containsKey(sample) ? 1 : 0).append('\n');
            }
        }
        System.out.print(out);
        System.out.flush();
    }
}
