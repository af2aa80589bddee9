// The runner's --identify and --census: the final cells handed to the engine's identification
// and census, printed as lines or one JSON object.
#include "identify_run.h"

#include <json-glib/json-glib.h>
#include <signal.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "census.h"
#include "identify.h"

namespace {

constexpr char kProgram[] = "tessaloom-run";
// The cells a census or identification copies out of the plane at most.
constexpr uint64_t kMaxCells = uint64_t{1} << 27;
constexpr int kExitRefused = 1;
constexpr int kExitInterrupted = 128 + SIGINT;

void print_lines(const IdentifyResult &r) {
  for (const auto &[name, value] : identify_lines(r))
    printf("%s %s\n", name.c_str(), value.c_str());
}

void add_fixed(JsonBuilder *builder, const char *name, double value) {
  json_builder_set_member_name(builder, name);
  json_builder_add_double_value(builder, std::round(value * 100) / 100);
}

void add_int(JsonBuilder *builder, const char *name, int64_t value) {
  json_builder_set_member_name(builder, name);
  json_builder_add_int_value(builder, value);
}

void add_string(JsonBuilder *builder, const char *name, const std::string &value) {
  json_builder_set_member_name(builder, name);
  json_builder_add_string_value(builder, value.c_str());
}

void print_json(JsonBuilder *builder) {
  json_builder_end_object(builder);
  g_autoptr(JsonNode) root = json_builder_get_root(builder);
  g_autoptr(JsonGenerator) generator = json_generator_new();
  json_generator_set_root(generator, root);
  g_autofree char *text = json_generator_to_data(generator, nullptr);
  printf("%s\n", text);
}

void identify_json(JsonBuilder *b, const IdentifyResult &r) {
  add_string(b, "kind", identify_kind_text(r));
  if (r.kind == PatternKind::kNoPeriod || r.kind == PatternKind::kDiesOut) return;
  add_int(b, "period", int64_t(r.period));
  if (r.kind == PatternKind::kGrowth) {
    add_int(b, "gain", r.gain);
  } else {
    add_int(b, "mod", int64_t(r.mod));
  }
  if (r.kind == PatternKind::kSpaceship) {
    json_builder_set_member_name(b, "displacement");
    json_builder_begin_array(b);
    json_builder_add_int_value(b, r.dx);
    json_builder_add_int_value(b, r.dy);
    json_builder_end_array(b);
    add_string(b, "speed", identify_speed(r.dx, r.dy, r.period));
  }
  add_fixed(b, "heat", r.heat);
  if (identify_periodic(r)) add_fixed(b, "volatility", r.volatility);
  json_builder_set_member_name(b, "population");
  json_builder_begin_object(b);
  add_int(b, "min", int64_t(r.population_min));
  add_int(b, "max", int64_t(r.population_max));
  add_fixed(b, "mean", r.population_mean);
  json_builder_end_object(b);
  json_builder_set_member_name(b, "box");
  json_builder_begin_array(b);
  json_builder_add_int_value(b, int64_t(r.width));
  json_builder_add_int_value(b, int64_t(r.height));
  json_builder_end_array(b);
  if (!r.apgcode.empty()) add_string(b, "apgcode", r.apgcode);
}

}  // namespace

int identify_run(LifeEngine *engine, const std::shared_ptr<HashLife> &store, HashLife::Node root,
                 const IdentifyRunOptions &options, uint64_t memory_budget,
                 const std::atomic<bool> *cancel, bool *json_printed) {
  *json_printed = false;
  if (!options.identify && !options.census) return 0;
  if (store) life_set_vast(engine, std::make_shared<const PlaneRoot>(store, root));
  const uint64_t population = life_population(engine);
  if (population > kMaxCells) {
    fprintf(stderr,
            "%s: %" PRIu64 " live cells are more than %s can take apart (at most %" PRIu64 ")\n",
            kProgram, population, options.census ? "a census" : "Identify", kMaxCells);
    return kExitRefused;
  }
  const IdentifyCells cells = life_identify_cells(engine, false);
  const LifeRule rule = life_rule(engine);
  g_autoptr(JsonBuilder) builder = json_builder_new();
  json_builder_begin_object(builder);
  add_string(builder, "rule", identify_rule_code(rule));

  if (options.census) {
    CensusOptions census_options;
    if (options.limit) census_options.limit = options.limit;
    census_options.memory_budget = memory_budget;
    census_options.cancel = cancel;
    const CensusResult census = life_census(cells, rule, census_options);
    if (census.status == IdentifyStatus::kCancelled) return kExitInterrupted;
    if (census.status != IdentifyStatus::kDone) {
      fprintf(stderr, "%s: %s\n", kProgram, census.message.c_str());
      return kExitRefused;
    }
    if (!options.json) {
      for (const CensusEntry &entry : census.entries) {
        printf("%" PRIu64 " %s\n", entry.count, entry.code.c_str());
      }
      return 0;
    }
    add_int(builder, "objects", int64_t(census.objects));
    json_builder_set_member_name(builder, "census");
    json_builder_begin_array(builder);
    for (const CensusEntry &entry : census.entries) {
      json_builder_begin_object(builder);
      add_string(builder, "apgcode", entry.code);
      add_int(builder, "count", int64_t(entry.count));
      json_builder_end_object(builder);
    }
    json_builder_end_array(builder);
    add_int(builder, "generation", int64_t(engine->generation));
    add_int(builder, "final_population", int64_t(population));
    print_json(builder);
    *json_printed = true;
    return 0;
  }

  IdentifyOptions identify_options;
  if (options.limit) identify_options.limit = options.limit;
  identify_options.memory_budget = memory_budget;
  identify_options.cancel = cancel;
  const IdentifyResult result = life_identify(cells, rule, identify_options);
  if (result.status == IdentifyStatus::kCancelled) return kExitInterrupted;
  if (result.status == IdentifyStatus::kEmpty || result.status == IdentifyStatus::kRefused) {
    fprintf(stderr, "%s: %s\n", kProgram, result.message.c_str());
    return kExitRefused;
  }
  if (result.status == IdentifyStatus::kOverBudget) {
    fprintf(stderr, "%s: %s\n", kProgram, result.message.c_str());
  }
  const int status =
      identify_periodic(result) || result.kind == PatternKind::kGrowth ? 0 : kExitNoPeriod;
  if (!options.json) {
    print_lines(result);
    return status;
  }
  identify_json(builder, result);
  add_int(builder, "generation", int64_t(engine->generation));
  add_int(builder, "final_population", int64_t(population));
  print_json(builder);
  *json_printed = true;
  return status;
}
