// The kept source scans must give exactly what reading them live gives:
// generated schemas (views on views, triggers on tables and views,
// procedures, check constraints, foreign keys, indices referred to in
// sources and named in comments) and generated command lines, each run
// with kept and with live scans, must print the same and leave the same
// catalog. Seeded: the seed of a failing case is printed; set
// MDPRUNE_RANDOM_SEED to try others.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <typename T>
  const T& Any(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Pick(static_cast<int>(items.size())))];
  }

  // A schema script, and the names of what it made.
  std::string Schema() {
    std::ostringstream sql;
    const int tables = 2 + Pick(3);
    for (int t = 1; t <= tables; ++t) {
      const std::string table = "T" + std::to_string(t);
      tables_.push_back(table);
      sql << "create table " << table << " (id integer not null, a integer, b integer, "
          << "ref integer, constraint PK_" << table << " primary key (id)";
      constraints_.push_back("PK_" + table);
      if (Chance(50)) {
        sql << ", constraint UQ_" << table << " unique (b)";
        constraints_.push_back("UQ_" + table);
      }
      if (t > 1 && Chance(70)) {
        const std::string parent = "T" + std::to_string(1 + Pick(t - 1));
        sql << ", constraint FK_" << table << " foreign key (ref) references " << parent
            << " (id)";
        constraints_.push_back("FK_" + table);
      }
      sql << ");\n";
      const int indices = 1 + Pick(3);
      for (int i = 1; i <= indices; ++i) {
        const std::string index = "IX_" + table + "_" + std::to_string(i);
        sql << "create index " << index << " on " << table << " ("
            << (i == 1 ? "a" : i == 2 ? "b" : "a, b") << ");\n";
        indices_.push_back({index, table});
      }
    }
    for (int e = 1; e <= 2; ++e) {
      sql << "create exception E" << e << " 'e" << e << "';\n";
      exceptions_.push_back("E" + std::to_string(e));
    }
    // Check constraints read their table (so the catalog lists them on it)
    // and refer to an index, or name one in a comment only.
    for (const std::string& table : tables_) {
      if (!Chance(60)) continue;
      const std::string check = "CK_" + table;
      sql << "alter table " << table << " add constraint " << check << " check (a >= 0 or "
          << "exists(select 1 from " << table << " where b = char_length('" << Reference()
          << "')) /* " << AnyIndex() << " */);\n";
      constraints_.push_back(check);
    }
    const int views = 2 + Pick(4);
    for (int v = 1; v <= views; ++v) {
      const std::string view = "V" + std::to_string(v);
      const bool on_table = views_.empty() || Chance(40);
      const std::string base = on_table ? Any(tables_) : Any(views_);
      sql << "create view " << view << " (id, a, b) as select id, a, b from " << base << ";\n";
      view_tables_.push_back(on_table ? base : view_tables_[std::stoul(base.substr(1)) - 1]);
      views_.push_back(view);
    }
    sql << "set term ^;\n";
    const int procedures = 3 + Pick(5);
    for (int p = 1; p <= procedures; ++p) {
      const std::string procedure = "P" + std::to_string(p);
      sql << "create procedure " << procedure << " returns (n integer) as\nbegin\n";
      const std::string table = Any(tables_);
      sql << "  select count(*) from " << table << " into :n;\n";
      if (Chance(40)) {
        // A plan the catalog records, on the table's index of column a.
        sql << "  select count(*) from " << table << " where a = 1 plan (" << table
            << " index (IX_" << table << "_1)) into :n;\n";
      }
      if (Chance(60)) {
        sql << "  execute statement 'select count(*) from " << table << " /* "
            << Reference() << " */ where 1 = 1 and ''" << Reference() << "'' <> ''x'''"
            << " into :n;\n";
      }
      if (Chance(50)) sql << "  -- " << AnyIndex() << "\n";
      if (Chance(40)) sql << "  select count(*) from " << Any(views_) << " into :n;\n";
      if (!procedures_.empty() && Chance(50)) {
        sql << "  select n from " << Any(procedures_) << " into :n;\n";
      }
      if (Chance(30)) sql << "  if (n < 0) then exception " << Any(exceptions_) << ";\n";
      sql << "  suspend;\nend^\n";
      procedures_.push_back(procedure);
    }
    const int triggers = 2 + Pick(4);
    for (int r = 1; r <= triggers; ++r) {
      const std::string trigger = "TR" + std::to_string(r);
      // On a view, a trigger that uses none of the view's columns goes with
      // the view when the server drops it; it reads the view's table and
      // refers to one of its indices, so that the scans of that table list
      // it.
      const bool on_view = Chance(50);
      const std::size_t view = static_cast<std::size_t>(Pick(static_cast<int>(views_.size())));
      const std::string relation = on_view ? views_[view] : Any(tables_);
      const std::string read = on_view ? view_tables_[view] : Any(tables_);
      sql << "create trigger " << trigger << " for " << relation
          << " before insert as\n  declare n integer;\nbegin\n"
          << "  select count(*) from " << read << " into :n;\n";
      if (Chance(70)) {
        sql << "  execute statement 'select count(*) from rdb$database where ''"
            << (on_view ? IndexOf(read) : Reference()) << "'' = ''y''' into :n;\n";
      }
      if (Chance(40)) sql << "  /* " << AnyIndex() << " */\n";
      if (Chance(30)) sql << "  if (n < 0) then exception " << Any(exceptions_) << ";\n";
      sql << "end^\n";
      triggers_.push_back(trigger);
    }
    sql << "set term ;^\n";
    return sql.str();
  }

  // A command line of a few requests.
  std::vector<std::string> CommandLine() {
    std::vector<std::string> args;
    const int requests = 2 + Pick(7);
    for (int r = 0; r < requests; ++r) {
      switch (Pick(7)) {
        case 0:
          args.insert(args.end(), {"-i", Chance(15) ? "*" : AnyIndex()});
          break;
        case 1:
          args.insert(args.end(), {"-c", Chance(15) ? "*" : Any(constraints_)});
          break;
        case 2:
          args.insert(args.end(), {"-v", Chance(10) ? "*" : Any(views_)});
          break;
        case 3:
          args.insert(args.end(), {"-t", Any(triggers_)});
          break;
        case 4:
          args.insert(args.end(), {"-p", Any(procedures_)});
          break;
        case 5:
          args.insert(args.end(), {"-x", Any(exceptions_)});
          break;
        default:
          args.insert(args.end(), {"-i", AnyIndex(), "nope"});
          break;
      }
    }
    return args;
  }

 private:
  struct Index {
    std::string name;
    std::string table;
  };

  std::string AnyIndex() { return Any(indices_).name; }
  std::string IndexOf(const std::string& table) {
    std::vector<std::string> names;
    for (const Index& index : indices_) {
      if (index.table == table) names.push_back(index.name);
    }
    return Any(names);
  }
  // An index name as a source may write it: in lower case, or not quite
  // (a longer name that contains it).
  std::string Reference() {
    std::string name = AnyIndex();
    if (Chance(30)) name += "X";
    if (Chance(40)) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
  }

  std::mt19937 random_;
  std::vector<std::string> tables_, constraints_, views_, procedures_, triggers_,
      exceptions_;
  // The table under each view, through the views it reads.
  std::vector<std::string> view_tables_;
  std::vector<Index> indices_;
};

Outcome RunWithScans(const std::string& db, const std::vector<std::string>& args,
                     bool live) {
  RunSettings settings = ReadCommandLine(args);
  settings.database_name = db;
  settings.password_file = ibtest::TempPath("no-password-file");
  settings.live_catalog_reads = live;
  std::ostringstream out;
  int exit_code = mdprune::Run(settings, out);
  return {exit_code, out.str()};
}

TEST(RandomSchemas, KeptScansGiveWhatLiveScansGive) {
  const char* seed_text = std::getenv("MDPRUNE_RANDOM_SEED");
  const unsigned base = seed_text != nullptr ? static_cast<unsigned>(std::atol(seed_text))
                                             : 20261216u;
  for (unsigned schema = 0; schema < 8; ++schema) {
    const unsigned seed = base + schema;
    Generator generator(seed);
    const std::string sql = generator.Schema();
    std::string template_db;
    try {
      template_db = ibtest::DatabaseFromSql(sql);
    } catch (const std::exception& e) {
      FAIL() << "seed " << seed << ": the generated schema does not load: " << e.what();
    }
    for (int line = 0; line < 4; ++line) {
      const std::vector<std::string> args = generator.CommandLine();
      SCOPED_TRACE("seed " + std::to_string(seed) + " " + ::testing::PrintToString(args));
      const std::string kept_db = ibtest::DatabaseFromSql(sql);
      const std::string live_db = ibtest::DatabaseFromSql(sql);
      Outcome kept = RunWithScans(kept_db, args, false);
      Outcome live = RunWithScans(live_db, args, true);
      EXPECT_EQ(kept.exit_code, live.exit_code);
      EXPECT_EQ(kept.out, live.out);
      for (const char* query :
           {kViews, kProcedures, kTriggers, kExceptions, kConstraints, kIndices}) {
        EXPECT_EQ(Catalog(kept_db, query), Catalog(live_db, query)) << query;
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace mdprune
