// The demo pair (see demo_data.h). Rows come from the fixed lists below and
// a small fixed-seed generator for call signs and dates.
#include "demo_data.h"

#include "jet/base/calendar.h"
#include "jet/database.h"
#include "jet/errors.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace jettool {
namespace {

// Builds two related databases, one as delivered and one as the user's, whose contents differ in
// fixed ways. makeDemoPair checks the folder and calls makeDatabase once for each file; that
// creates the tables and then runs the fill functions, which hand rows by column name to a Filler.
// A `delivered` flag passes down through these calls and decides which columns, tables and rows
// each side gets. Generated values come from Sequence objects local to a fill function, so the
// order of draws matters within one function but not between them.
struct Region {
    const char* regione;
    const char* nazione;
    const char* pref;
    const char* qth;
};

// Regions of the award, with their country, prefix and a town.
const Region kRegions[] = {
    {"Piemonte", "Italia", "I1", "Novara"},
    {"Valle d'Aosta", "Italia", "I1", "Aosta"},
    {"Lombardia", "Italia", "I2", "Brescia"},
    {"Trentino-Alto Adige", "Italia", "IN3", "Trento"},
    {"Veneto", "Italia", "I3", "Padova"},
    {"Friuli-Venezia Giulia", "Italia", "IV3", "Udine"},
    {"Liguria", "Italia", "I1", "Genova"},
    {"Emilia-Romagna", "Italia", "I4", "Bologna"},
    {"Toscana", "Italia", "I5", "Firenze"},
    {"Umbria", "Italia", "I0", "Perugia"},
    {"Marche", "Italia", "I6", "Ancona"},
    {"Lazio", "Italia", "I0", "Roma"},
    {"Abruzzo", "Italia", "I6", "L'Aquila"},
    {"Molise", "Italia", "I8", "Campobasso"},
    {"Campania", "Italia", "I8", "Napoli"},
    {"Puglia", "Italia", "I7", "Bari"},
    {"Basilicata", "Italia", "I8", "Potenza"},
    {"Calabria", "Italia", "I8", "Cosenza"},
    {"Sicilia", "Italia", "IT9", "Palermo"},
    {"Sardegna", "Italia", "IS0", "Cagliari"},
    {"Isole Eolie", "Italia", "IT9", "Lipari"},
    {"Südtirol", "Italia", "IN3", "Bozen"},
    {"Oberbayern", "Germania", "DL", "München"},
    {"Niederbayern", "Germania", "DL", "Landshut"},
    {"Schwaben", "Germania", "DL", "Augsburg"},
    {"Franken", "Germania", "DL", "Nürnberg"},
    {"Baden", "Germania", "DL", "Freiburg"},
    {"Württemberg", "Germania", "DL", "Stuttgart"},
    {"Hessen", "Germania", "DL", "Gießen"},
    {"Thüringen", "Germania", "DL", "Erfurt"},
    {"Sachsen", "Germania", "DL", "Dresden"},
    {"Berlin", "Germania", "DL", "Berlin-Weißensee"},
    {"Brandenburg", "Germania", "DL", "Potsdam"},
    {"Bremen", "Germania", "DL", "Bremen"},
    {"Hamburg", "Germania", "DL", "Hamburg"},
    {"Saarland", "Germania", "DL", "Saarbrücken"},
    {"Mecklenburg-Vorpommern", "Germania", "DL", "Rostock"},
    {"Niedersachsen", "Germania", "DL", "Hannover"},
    {"Ostfriesland", "Germania", "DL", "Aurich"},
    {"Oberlausitz", "Germania", "DL", "Görlitz"},
    {"Wien", "Austria", "OE1", "Wien"},
    {"Kärnten", "Austria", "OE8", "Klagenfurt"},
    {"Steiermark", "Austria", "OE6", "Graz"},
    {"Tirol", "Austria", "OE7", "Innsbruck"},
    {"Burgenland", "Austria", "OE4", "Eisenstadt"},
    {"Salzburg", "Austria", "OE2", "Salzburg"},
    {"Hlavní město Praha", "Rep. Ceca", "OK1", "Praha"},
    {"Středočeský kraj", "Rep. Ceca", "OK1", "Kladno"},
    {"Plzeňský kraj", "Rep. Ceca", "OK1", "Plzeň"},
    {"Jihočeský kraj", "Rep. Ceca", "OK1", "České Budějovice"},
    {"Liberecký kraj", "Rep. Ceca", "OK1", "Liberec"},
    {"Bratislavský kraj", "Slovacchia", "OM3", "Bratislava"},
    {"Žilinský kraj", "Slovacchia", "OM5", "Žilina"},
    {"Mazowieckie", "Polonia", "SP5", "Warszawa"},
    {"Małopolskie", "Polonia", "SP9", "Kraków"},
    {"Łódzkie", "Polonia", "SP7", "Łódź"},
    {"Śląskie", "Polonia", "SP9", "Katowice"},
    {"Świętokrzyskie", "Polonia", "SP7", "Kielce"},
    {"Mazury", "Polonia", "SP4", "Giżycko"},
    {"Budapest", "Ungheria", "HA5", "Hűvösvölgy"},
    {"Győr-Moson-Sopron", "Ungheria", "HA1", "Győr"},
    {"Nógrád", "Ungheria", "HA5", "Salgótarján"},
    {"Balaton-felvidék", "Ungheria", "HA6", "Balatonfűzfő"},
    {"Gorenjska", "Slovenia", "S51", "Bled"},
    {"Osrednjeslovenska", "Slovenia", "S57", "Ljubljana"},
    {"Harjumaa", "Estonia", "ES1", "Tallinn"},
    {"Võrumaa", "Estonia", "ES5", "Võru"},
    {"Hiiumaa", "Estonia", "ES0", "Kärdla"},
    {"Rīga", "Lettonia", "YL2", "Rīga"},
    {"Klaipėdos apskritis", "Lituania", "LY2", "Klaipėda"},
    {"Panevėžio apskritis", "Lituania", "LY3", "Panevėžys"},
    {"Malta", "Malta", "9H1", "Valletta"},
    {"Gozo", "Malta", "9H4", "Victoria"},
    {"Comino", "Malta", "9H1", "Comino"},
    {"Lefkosia", "Cipro", "5B4", "Λευκωσία"},
    {"Lemesos", "Cipro", "5B4", "Λεμεσός"},
    {"Larnaka", "Cipro", "5B4", "Λάρνακα"},
    {"Pafos", "Cipro", "5B4", "Πάφος"},
    {"Zürich", "Svizzera", "HB9", "Zürich"},
    {"Genève", "Svizzera", "HB9", "Genève"},
    {"Ticino", "Svizzera", "HB9", "Lugano"},
    {"Graubünden", "Svizzera", "HB9", "Davos"},
    {"Provence-Alpes-Côte d'Azur", "Francia", "F", "Marseille"},
    {"Bretagne", "Francia", "F", "Rennes"},
    {"Vojvodina", "Serbia", "YU7", "Novi Sad"},
};

// Regions the user's ZELK lacks (the copy appends them); Oberbayern is
// there misspelt as "Oberbaiern", record 59.
const std::set<std::string> kMissingFromUser = {
    "Molise", "Basilicata", "Bremen", "Saarland", "Burgenland", "Liberecký kraj", "Łódzkie", "Świętokrzyskie",
    "Nógrád", "Žilinský kraj", "Võrumaa", "Panevėžio apskritis", "Gozo", "Pafos", "Genève", "Ticino",
    "Liguria", "Mecklenburg-Vorpommern", "Vojvodina", "Gorenjska", "Provence-Alpes-Côte d'Azur", "Oberbayern",
};

// A fixed-seed generator (64-bit linear congruential, Knuth's constants).
class Sequence {
public:
    // The seed is the whole state, so equal seeds give equal streams. fillDl and fillZip rely on
    // this to give shared rows the same values on both sides, while fillZelk takes a different
    // seed for each side.
    explicit Sequence(uint64_t seed) : m_state(seed) {}
    // Returns 0 to bound - 1, so bound must not be zero. The unsigned product wraps modulo 2^64,
    // which is the generator's modulus and needs no extra step.
    uint32_t next(uint32_t bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of a generator with a power-of-two modulus repeat with short periods, so
        // the result comes from the top 31 bits.
        return static_cast<uint32_t>((m_state >> 33) % bound);
    }

private:
    uint64_t m_state;
};

// Keeps a prefix that ends in a digit and gives the others one, then adds two or three letters:
// "IT9" keeps its 9, while "DL" and "F" get a drawn digit first. The number of draws varies, so
// changing one prefix can shift the later dates and call signs of the same Sequence.
std::string callSign(const char* pref, Sequence& s)
{
    std::string call = pref;
    // The length is tested first, so back() is not reached on an empty prefix.
    if (call.size() < 2 || !(call.back() >= '0' && call.back() <= '9'))
        call += char('0' + s.next(10));
    const int letters = 2 + int(s.next(2));
    for (int i = 0; i < letters; ++i)
        call += char('A' + s.next(26));
    return call;
}

// Days since 1899-12-30 of a date between 1994 and 2005, with a time of day.
jet::DateTime someDate(Sequence& s, int& year)
{
    // Gives 1994 to 2005. The year goes back to the caller so that a row can store it beside the
    // date without working it out again.
    year = 1994 + int(s.next(12));
    // 1 January 1994 is day 34335 when 1899-12-30 is day 0.
    constexpr int64_t kFirstDay = jet::daysFromCivil(1994, 1, 1) - jet::kAccessDayZero;
    // Adds 365 days a year plus the leap days already passed. For 1997 that is 3 * 365 + 4 / 4 =
    // 1096, which counts 29 February 1996, while 1996 itself still gets 3 / 4 = 0. The last draw
    // is 0 to 364, so the date stays inside its year and 31 December of a leap year does not come
    // up.
    const int64_t days = kFirstDay + int64_t(year - 1994) * 365 + (year - 1993) / 4 + s.next(365);
    const double seconds = s.next(static_cast<uint32_t>(jet::kSecondsPerDay));
    return jet::DateTime{jet::accessDays(days, seconds)};
}

// Makes a std::string, so that a Value is built from a string and not from a pointer, which C++
// would also convert to bool.
std::string text(const char* s) { return s; }

// Writes rows into one open database. It keeps only a reference, so the Database must outlive it,
// as db does in makeDatabase.
class Filler {
public:
    explicit Filler(jet::Database& db) : m_db(db) {}
    // Inserts one row given by column name.
    void row(const std::string& table, const std::vector<std::pair<const char*, jet::Value>>& values)
    {
        const jet::TableDef& def = m_db.table(table);
        std::vector<jet::ColumnValue> row;
        // Positions come from the table's definition, so callers may list columns in any order and
        // leave some out. An unknown name throws before the row is inserted.
        for (const auto& [name, value] : values) {
            const auto at = def.findColumn(name);
            if (!at)
                throw jet::UsageError(std::string("demo: no column ") + name + " in " + table);
            row.emplace_back(*at, value);
        }
        m_db.insertRow(table, row);
    }

private:
    jet::Database& m_db;
};

// Has to run before the fill functions, because Filler::row looks its column names up in these
// definitions. A column renamed here must be renamed in the matching fill function too.
void makeTables(jet::Database& db, bool delivered)
{
    // Only the user's ZELK has the note column, so a delivered row that named it would make
    // Filler::row throw.
    db.execute("CREATE TABLE ZELK (id COUNTER CONSTRAINT PrimaryKey PRIMARY KEY, regione TEXT(50) WITH COMPRESSION, "
               "nazione TEXT(50) WITH COMPRESSION, [call] TEXT(20) WITH COMPRESSION, qth TEXT(50) WITH COMPRESSION, "
               "data DATETIME, anno SHORT, conf TEXT(10) WITH COMPRESSION, pref TEXT(10) WITH COMPRESSION"
               + std::string(delivered ? ")" : ", note MEMO WITH COMPRESSION)"));
    // Not unique, because the delivered side stores Gorenjska twice.
    db.execute("CREATE INDEX regione ON ZELK (regione)");
    db.execute("CREATE TABLE DL (id COUNTER CONSTRAINT PrimaryKey PRIMARY KEY, dok TEXT(5) WITH COMPRESSION, "
               "regnm TEXT(50) WITH COMPRESSION, ov TEXT(50) WITH COMPRESSION, mitglieder LONG, gruendung DATETIME, "
               "aktiv YESNO)");
    // Not unique either: two rows of fillDl carry the dok "C".
    db.execute("CREATE INDEX dok ON DL (dok)");
    db.execute("CREATE TABLE ZIP (pfx TEXT(10) WITH COMPRESSION, zip_i TEXT(10) WITH COMPRESSION, "
               "zip_f TEXT(10) WITH COMPRESSION, regnr TEXT(5) WITH COMPRESSION, regnm TEXT(50) WITH COMPRESSION)");
    // Unique, so fillZip must not repeat a start within one pfx. Its ranges only move upwards, and
    // areas that share a pfx start at least 1000 apart.
    db.execute("CREATE UNIQUE INDEX pfxzip ON ZIP (pfx, zip_i)");
    // With pref as the key, a prefix may stand only once in the lists of fillPref, even under
    // different countries.
    db.execute("CREATE TABLE PREF (pref TEXT(10) WITH COMPRESSION CONSTRAINT PrimaryKey PRIMARY KEY, "
               "stpref TEXT(10) WITH COMPRESSION, regnr TEXT(5) WITH COMPRESSION, regnm TEXT(50) WITH COMPRESSION, "
               "country TEXT(50) WITH COMPRESSION, search TEXT(50) WITH COMPRESSION)");
    db.execute("CREATE INDEX stpref ON PREF (stpref)");
    if (delivered)
        db.execute("CREATE TABLE STATI (ctry TEXT(10) WITH COMPRESSION, info TEXT(5) WITH COMPRESSION, "
                   "regnr TEXT(10) WITH COMPRESSION, regnm TEXT(60) WITH COMPRESSION)");
    db.execute("CREATE TABLE TOTAL (id COUNTER CONSTRAINT PrimaryKey PRIMARY KEY, [call] TEXT(20) WITH COMPRESSION, "
               "ITACONF LONG, ITANCONF LONG, DLCONF LONG, DLNCONF LONG, OECONF LONG, OENCONF LONG)");
}

// Stores 87 rows on the delivered side: the 85 regions, a second Gorenjska and Kosovo. The user's
// side gets 65: the 63 regions left after the filter, Oberbaiern and Isola d'Elba.
void fillZelk(Filler& fill, bool delivered)
{
    Sequence s(delivered ? 1998 : 2004);
    std::vector<const Region*> regions;
    // Keeps the order of kRegions, which sets the order of the ids. The pointers stay valid
    // because the table is static.
    for (const auto& r : kRegions) {
        if (delivered || !kMissingFromUser.count(r.regione))
            regions.push_back(&r);
    }
    static const char* const kConf[] = {"SI", "NO", "", "SI"};
    // Counts the rows stored through add, not the regions, so it runs ahead of i once an extra row
    // has gone in.
    int n = 0;
    // Takes the key apart from the region, so a row can carry another spelling with the region's
    // own country, prefix and town. A null note leaves that column out of the row.
    auto add = [&](const Region& r, const char* regione, const std::string* note) {
        int year = 0;
        // The date is drawn before the call sign; swapping the two would change the generated
        // rows. The year set here is what anno stores below.
        const jet::DateTime when = someDate(s, year);
        std::vector<std::pair<const char*, jet::Value>> v = {
            {"regione", text(regione)}, {"nazione", text(r.nazione)}, {"call", callSign(r.pref, s)},
            {"qth", text(r.qth)}, {"data", when}, {"anno", int64_t(year)}, {"conf", text(kConf[n % 4])},
            {"pref", text(r.pref)}};
        if (note)
            v.emplace_back("note", *note);
        fill.row("ZELK", v);
        ++n;
    };
    const std::string noteFor59 = "Eingetragen nach der Ham Radio 1998.";
    for (size_t i = 0; i < regions.size(); ++i) {
        const Region& r = *regions[i];
        // After 58 stored rows the next one is the 59th, which gives it id 59 as the counter
        // starts at 1. The region at hand still follows it, so none is lost, and n has then moved
        // on, so the test holds only once. It needs at least 59 regions after the filter; there
        // are 63.
        if (!delivered && n == 58) {
            static const Region kOberbaiern = {"Oberbaiern", "Germania", "DL", "München"};
            add(kOberbaiern, kOberbaiern.regione, &noteFor59);   // record 59, misspelt
        }
        // The user wrote one key in other letter case; Jet finds it all the same.
        const bool otherCase = !delivered && std::string(r.regione) == "Emilia-Romagna";
        add(r, otherCase ? "Emilia-romagna" : r.regione, nullptr);
        // The second row makes its own draws, so the two share the key but not the generated date
        // and call sign in general.
        if (delivered && std::string(r.regione) == "Gorenjska")
            add(r, r.regione, nullptr);   // a key missing twice: only the first is copied
    }
    if (delivered) {
        // Values left empty and null.
        fill.row("ZELK", {{"regione", text("Kosovo")}, {"nazione", text("")}, {"qth", text("")}, {"conf", text("")}});
    } else {
        const std::string note = "Eigener Eintrag, nicht in der Lieferung.";
        // Added after the loop, so it does not push Oberbaiern away from id 59.
        static const Region kElba = {"Isola d'Elba", "Italia", "I5", "Portoferraio"};
        add(kElba, kElba.regione, &note);
    }
}

// Stores 27 rows on the delivered side and 26 on the user's. Rows present on both sides are equal,
// dates included.
void fillDl(Filler& fill, bool delivered)
{
    struct Dok { const char* dok; const char* regnm; const char* ov; int members; bool active; };
    static const Dok kDoks[] = {
        {"C", "Oberbayern", "Distrikt Oberbayern", 2650, true},
        {"C01", "Oberbayern", "München-Nord", 112, true},
        {"C02", "Oberbayern", "München-Süd", 98, true},
        {"C05", "Oberbayern", "Rosenheim", 61, true},
        {"C", "Oberbayern Süd", "Distrikt Oberbayern (alt)", 0, false},
        {"C12", "Oberbayern", "Garmisch-Partenkirchen", 44, true},
        {"B01", "Franken", "Nürnberg", 140, true},
        {"B12", "Franken", "Würzburg", 77, true},
        {"U01", "Oberpfalz", "Regensburg", 66, true},
        {"T01", "Schwaben", "Augsburg", 81, true},
        {"A01", "Baden", "Freiburg", 90, true},
        {"P01", "Württemberg", "Stuttgart", 130, true},
        {"F01", "Hessen", "Frankfurt am Main", 120, true},
        {"F47", "Hessen", "Gießen", 35, true},
        {"R01", "Nordrhein", "Düsseldorf", 101, true},
        {"G01", "Köln-Aachen", "Köln", 150, false},
        {"N01", "Westfalen-Nord", "Münster", 70, true},
        {"H01", "Niedersachsen", "Hannover", 115, true},
        {"E01", "Hamburg", "Hamburg-Mitte", 200, true},
        {"M01", "Schleswig-Holstein", "Kiel", 88, true},
        {"D01", "Berlin", "Berlin-Mitte", 160, true},
        {"S01", "Sachsen", "Dresden", 95, true},
        {"X01", "Thüringen", "Erfurt", 50, true},
        {"Y01", "Brandenburg", "Potsdam", 42, true},
        {"Z01", "Saar", "Saarbrücken", 38, true},
        {"I01", "Nordsee", "Bremerhaven", 33, true},
        {"W01", "Weser-Ems", "Oldenburg", 57, true},
    };
    // One seed for both sides, so a shared row gets the same founding date.
    Sequence s(27);
    for (const auto& d : kDoks) {
        // Skips before the date is drawn. That leaves the other dates alone only because W01 is
        // the last entry; a skipped entry further up would shift those after it.
        if (!delivered && std::string(d.dok) == "W01")
            continue;   // the user's table lacks one
        // someDate needs somewhere to put the year, but DL has no column for it.
        int year = 0;
        const jet::DateTime founded = someDate(s, year);
        std::vector<std::pair<const char*, jet::Value>> v = {{"dok", text(d.dok)}, {"regnm", text(d.regnm)},
                                                             {"ov", text(d.ov)}, {"gruendung", founded},
                                                             {"aktiv", d.active}};
        // A count of zero is left out of the row instead of being stored as 0; this concerns the
        // second "C" entry.
        if (d.members > 0)
            v.emplace_back("mitglieder", int64_t(d.members));
        fill.row("DL", v);
    }
}

// Makes eleven ranges for each of 20 areas, 220 rows in the delivered database and 146 in the
// user's.
void fillZip(Filler& fill, bool delivered)
{
    // `first` is the area's lowest code as a number, and `width` is the number of digits its text
    // form must have.
    struct Area { const char* pfx; const char* regnr; const char* regnm; int first; int width; };
    static const Area kAreas[] = {
        {"I", "LAZ", "Lazio", 100, 3},          {"I", "PIE", "Piemonte", 10100, 5},
        {"I", "VDA", "Valle d'Aosta", 11100, 5}, {"I", "LOM", "Lombardia", 20100, 5},
        {"I", "EMR", "Emilia-Romagna", 40100, 5}, {"I", "TOS", "Toscana", 50100, 5},
        {"I", "SIC", "Sicilia", 90100, 5},       {"DL", "C", "Oberbayern", 80000, 5},
        {"DL", "U", "Niederbayern", 84000, 5},   {"DL", "B", "Mittelfranken", 90000, 5},
        {"DL", "X", "Thüringen", 98000, 5},      {"OE", "1", "Wien", 1010, 4},
        {"OE", "8", "Kärnten", 9020, 4},         {"OK", "JHC", "Jihočeský kraj", 37001, 5},
        {"SP", "LD", "Łódzkie", 90001, 5},        {"HA", "GYMS", "Győr-Moson-Sopron", 9021, 4},
        {"ES", "HA", "Harjumaa", 10001, 5},      {"YL", "RI", "Rīga", 1001, 4},
        {"5B", "NIC", "Lefkosia – Λευκωσία", 1010, 4}, {"HB9", "ZH", "Zürich", 8000, 4},
    };
    Sequence s(245);
    int n = 0;
    for (const auto& a : kAreas) {
        int zip = a.first;
        for (int i = 0; i < 11; ++i, ++n) {
            // The range ends 3 to 8 above its start. From 100, draws of 2 and 9 give width 5, the
            // range "100" to "105", and a next start of 100 + 5 + 1 + 9 = 115.
            const int width = 3 + int(s.next(6));
            std::string from = std::to_string(zip), to = std::to_string(zip + width);
            // Pads with leading zeros, since the codes are stored as text: 100 at width 5 would
            // become "00100".
            while (int(from.size()) < a.width)
                from = "0" + from;
            while (int(to.size()) < a.width)
                to = "0" + to;
            // Moves on by 4 to 38, past the end of this range, so ranges of an area do not
            // overlap. Both draws come before the skip below, which keeps the two sides on the
            // same ranges.
            zip += width + 1 + int(s.next(30));
            // Drops n = 0, 3, ..., 219, which is 74 rows. The loop header advances n, so skipped
            // ranges are counted too.
            if (!delivered && n % 3 == 0)
                continue;   // the user's table holds two thirds of them
            // Leaves a single name empty, that of the fourth Zürich range. There n is 19 * 11 + 3
            // = 212, and 212 % 3 is 2, so the user's side has this row as well.
            const std::string regnm = (i == 3) ? std::string(a.regnm) == "Zürich" ? "" : a.regnm : a.regnm;
            fill.row("ZIP", {{"pfx", text(a.pfx)}, {"zip_i", from}, {"zip_f", to}, {"regnr", text(a.regnr)},
                             {"regnm", regnm}});
        }
    }
}

void fillPref(Filler& fill, bool delivered)
{
    struct Country { const char* stpref; const char* country; const char* area; std::vector<const char*> prefs; };
    static const Country kCountries[] = {
        {"I", "Italia", "Italia area", {"I0", "I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8", "I9", "IK0", "IK1", "IK2",
                                        "IK3", "IK4", "IK5", "IK7", "IK8", "IW0", "IW1", "IW2", "IZ1", "IS0", "IT9",
                                        "IV3", "IN3", "IA'5"}},
        {"DL", "Germania", "Germania (all)", {"DA", "DB", "DC", "DD", "DF", "DG", "DH", "DJ", "DK", "DL", "DM", "DO", "DR"}},
        {"OE", "Austria", "Austria area", {"OE1", "OE2", "OE3", "OE4", "OE5", "OE6", "OE7", "OE8", "OE9"}},
        {"OK", "Rep. Ceca", "Rep. Ceca area", {"OK1", "OK2", "OL1"}},
        {"OM", "Slovacchia", "Slovacchia area", {"OM0", "OM1", "OM2", "OM3", "OM5", "OM8"}},
        {"SP", "Polonia", "Polonia area", {"SP1", "SP2", "SP3", "SP4", "SP5", "SP6", "SP7", "SP8", "SP9", "SQ1", "SQ5",
                                           "SN2", "SO5"}},
        {"HA", "Ungheria", "Ungheria area", {"HA1", "HA3", "HA5", "HA6", "HA7", "HA8", "HA9", "HG1"}},
        {"S5", "Slovenia", "Slovenia area", {"S51", "S52", "S53", "S54", "S55", "S56", "S57", "S58"}},
        {"ES", "Estonia", "Estonia area", {"ES1", "ES2", "ES3", "ES4", "ES5", "ES6", "ES7", "ES8"}},
        {"YL", "Lettonia", "Lettonia area", {"YL2", "YL3"}},
        {"LY", "Lituania", "Lituania area", {"LY1", "LY2", "LY3", "LY4"}},
        {"9H", "Malta", "Malta area", {"9H1", "9H3", "9H4"}},
        {"5B", "Cipro", "Cipro area", {"5B4", "C4"}},
        {"SM", "Svezia", "Svezia area", {"SM0", "SM1", "SM2", "SM3", "SA0", "SA1", "SA2", "SK0", "SK1", "SM8"}},
        {"F", "Francia", "Francia (all)", {"F", "TM"}},
        {"HB9", "Svizzera", "Svizzera area", {"HB9", "HB3"}},
        {"R1F", "Земля Франца-Иосифа", "Земля Франца-Иосифа", {"R1FJ"}},
    };
    int n = 0;
    for (const auto& c : kCountries) {
        for (const char* pref : c.prefs) {
            // Counts from 1 and includes skipped prefixes, so the user's side loses the 7th, "I6",
            // the 14th, "IK3", and so on. Inserting a prefix in a list changes which later ones
            // are dropped.
            ++n;
            const std::string p = pref;
            if (!delivered && (p == "IA'5" || p == "R1FJ" || n % 7 == 0))
                continue;   // prefixes the user's table lacks
            // The cast matters because isdigit is undefined for negative char values other than
            // EOF.
            const std::string digit = isdigit(static_cast<unsigned char>(p.back())) ? std::string(1, p.back()) : "";
            // "I1" gives regnr "1", regnm "Italia area 1" and search "I1*". "DL" has no final
            // digit, so its regnr is empty and its regnm stays "Germania (all)".
            fill.row("PREF", {{"pref", p}, {"stpref", text(c.stpref)}, {"regnr", digit},
                              {"regnm", std::string(c.area) + (digit.empty() ? "" : " " + digit)},
                              {"country", text(c.country)}, {"search", p + "*"}});
        }
    }
}

// For the delivered side only, as makeTables creates no STATI table in the user's database.
void fillStati(Filler& fill)
{
    struct Stato { const char* ctry; const char* info; const char* regnr; const char* regnm; };
    static const Stato kStati[] = {
        {"I", "E", "LOM", "Lombardia"}, {"I", "E", "PIE", "Piemonte"}, {"I", "E", "VDA", "Valle d'Aosta"},
        {"I", "E", "TOS", "Toscana"}, {"I", "E", "SIC", "Sicilia"}, {"I", "E", "TAA", "Südtirol"},
        {"DL", "E", "C", "Oberbayern"}, {"DL", "E", "U", "Niederbayern"}, {"DL", "E", "B", "Franken"},
        {"DL", "E", "X", "Thüringen"}, {"OE", "E", "1", "Wien"}, {"OE", "E", "8", "Kärnten"},
        {"OK", "E", "JHC", "Jihočeský kraj"}, {"OK", "E", "PHA", "Hlavní město Praha"},
        {"OM", "E", "BA", "Bratislavský kraj"}, {"SP", "E", "LD", "Łódzkie"}, {"SP", "E", "MP", "Małopolskie"},
        {"HA", "E", "GYMS", "Győr-Moson-Sopron"}, {"S5", "E", "LJ", "Osrednjeslovenska"},
        {"ES", "E", "HA", "Harjumaa"}, {"YL", "E", "RI", "Rīga"}, {"LY", "E", "VL", "Vilniaus apskritis"},
        {"9H", "E", "MT", "Malta"}, {"5B", "E", "NIC", "Lefkosia – Λευκωσία"}, {"HB", "E", "ZH", "Zürich"},
        {"HB", "E", "LOM", "Provence-Alpes-Côte d'Azur et Corse"},   // longer than the user's STATI keeps
        {"F", "N", "PACA", "Provence"}, {"SM", "N", "", "Sverige"}, {"YU", "N", "VOJ", "Vojvodina"},
    };
    // STATI has no index, so a ctry may repeat freely. The empty regnr of "SM" is passed as an
    // empty string, not left out.
    for (const auto& st : kStati)
        fill.row("STATI", {{"ctry", text(st.ctry)}, {"info", text(st.info)}, {"regnr", text(st.regnr)},
                           {"regnm", text(st.regnm)}});
}

void fillTotal(Filler& fill, bool delivered)
{
    using V = jet::Value;
    // The two DL counts are Values so that they can also be Null. Callers therefore pass them as
    // int64_t, while the other four convert from plain literals.
    auto counts = [](int64_t a, int64_t b, V c, V d, int64_t e, int64_t f) {
        return std::vector<std::pair<const char*, V>>{{"ITACONF", a}, {"ITANCONF", b}, {"DLCONF", c},
                                                      {"DLNCONF", d}, {"OECONF", e}, {"OENCONF", f}};
    };
    auto row = [&](const char* call, std::vector<std::pair<const char*, V>> v) {
        v.insert(v.begin(), {"call", text(call)});
        fill.row("TOTAL", v);
    };
    if (delivered) {
        row("IK2ABC", counts(90, 10, int64_t(44), int64_t(7), 9, 1));
        return;
    }
    // The user's side holds IK2ABC twice with different counts; call has no index in TOTAL, so
    // both rows are accepted.
    row("IK2ABC", counts(87, 12, int64_t(41), int64_t(9), 8, 1));
    row("I2XYZ/P", counts(15, 3, jet::Null{}, jet::Null{}, 2, 0));
    row("IK2ABC", counts(88, 11, int64_t(43), int64_t(8), 8, 1));
}

// Creates the tables first, then fills them, and syncs once after the last row. STATI is filled
// under the same condition as it is created.
void makeDatabase(const std::filesystem::path& file, bool delivered)
{
    auto db = jet::Database::create(file.string());
    makeTables(*db, delivered);
    Filler fill(*db);
    fillZelk(fill, delivered);
    fillDl(fill, delivered);
    fillZip(fill, delivered);
    fillPref(fill, delivered);
    if (delivered)
        fillStati(fill);
    fillTotal(fill, delivered);
    db->sync();
}

} // namespace

void makeDemoPair(const std::string& dir)
{
    const std::filesystem::path folder(dir);
    std::error_code error;
    // An existing folder is no error here, although the function then returns false, so the error
    // code is tested and not the result.
    std::filesystem::create_directories(folder, error);
    if (error)
        throw jet::IoError("cannot make the directory '" + dir + "': " + error.message());
    // Both names are checked before either file is made, so an existing zelk.mdb stops the run
    // before newzelk.mdb is written.
    for (const char* name : {"newzelk.mdb", "zelk.mdb"}) {
        if (std::filesystem::exists(folder / name))
            throw jet::IoError("'" + (folder / name).string() + "' exists already; the demo makes new files only");
    }
    makeDatabase(folder / "newzelk.mdb", true);
    makeDatabase(folder / "zelk.mdb", false);
}

} // namespace jettool
