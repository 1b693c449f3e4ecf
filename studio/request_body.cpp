/*
 * Turns a request's JSON body into a StudyRequest, and what it finds wrong into a thrown Refusal
 * that names the member at fault. A Part pairs a value with its path in the body, and the readers
 * walk from Part to Part, running library parsers inside Parse so that a fault is tied to the
 * member being read. ReadObjectBody comes first, then the readers fill the request, and
 * CheckRequest judges it as a whole. The readers add one entry per list item, in the body's order,
 * because faults found later are traced back by index.
 */
#include "studio/request_body.h"

#include <utility>

#include "format/shown_text.h"
#include "report/option_text.h"
#include "studies/monte_carlo.h"
#include "studies/results.h"
#include "studies/sensitivity.h"

namespace studio {

namespace {

using studies::InputError;
using studies::RequestError;
using studies::StudyRequest;

// Paths hold member names the client chose, so they pass through ShownText before they stand in a
// message.
std::string Quoted(const std::string& path) {
  return "\"" + format::ShownText(path) + "\"";
}

// Takes the member first and the message second, the reverse of Refuse.
[[noreturn]] void BadRequest(const std::string& member, std::string message) {
  Refuse(400, std::move(message), member);
}

// ValueText lets true, false and null through as well as numbers and texts, so it is ParseNumber
// that judges the characters.
double NumberOf(const Part& p) {
  const std::string& text = p.ValueText();
  return p.Parse([&] { return report::ParseNumber(text); });
}

// A list of results by name, each refused at its own item; a result named
// twice at the list.
std::vector<const studies::ResultName*> ResultsOf(const Part& list) {
  std::vector<std::string_view> names;
  for (const Part& item : list.Items()) {
    const std::string& name = item.Text();
    // The result is dropped: only whether the lookup throws matters here, and ResultsNamed looks
    // the names up again.
    item.Parse([&] { return studies::ResultNamed(name); });
    names.push_back(name);
  }
  return list.Parse([&] { return studies::ResultsNamed(names); });
}

// The path of the member that sets `key`, under "inputs" or "settings".
std::string SetterOf(const Part& body, const studies::InputKey& key) {
  // Members are matched by the key their name resolves to, not by comparing strings; the first
  // match in "inputs" wins over one in "settings".
  for (const char* part : {"inputs", "settings"}) {
    const std::optional<Part> m = body.Get(part);
    if (!m || !m->value().IsObject()) continue;
    for (const auto& [name, value] : m->Members()) {
      try {
        // FindKey throws for a name that is no input key, such as a model setting ReadSettings
        // accepted; the search must go on past it.
        if (studies::FindKey(name) == key) return value.path();
      } catch (const InputError&) {
        // not a key
      }
    }
  }
  return "inputs";
}

// The path of the item of member `list` at `index`, and of its `member`
// when it is an object.
std::string ItemPath(std::string_view list, std::size_t index, std::string_view member = "") {
  // ItemPath("solve", 1, "input") gives "solve[1].input".
  std::string path = std::string(list) + "[" + std::to_string(index) + "]";
  if (!member.empty()) path += "." + std::string(member);
  return path;
}

// The place of the second of two equal keys in `keys`.
template <typename Key>
std::size_t SecondOf(const std::vector<Key>& keys, const studies::InputKey& key,
                     const studies::InputKey& (*of)(const Key&)) {
  // For keys A, B, A and the key A this returns 2, the index of the repeat; with fewer than two
  // matches it falls back to 0.
  bool seen = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!(of(keys[i]) == key)) continue;
    if (seen) return i;
    seen = true;
  }
  return 0;
}

// This and the next two functions are what SecondOf is given as `of`, so that one search serves
// three kinds of list.
const studies::InputKey& KeyOfSolve(const studies::SolveInput& s) {
  return s.key;
}
const studies::InputKey& KeyOfVary(const studies::VaryInput& v) {
  return v.key;
}
const studies::InputKey& KeyOfKey(const studies::InputKey& k) {
  return k;
}

// The member of a fault the library found in the request.
std::string MemberOf(const Part& body, const StudyRequest& r, const RequestError& e) {
  using Fault = RequestError::Fault;
  using studies::RequestPart;
  // Faults that point to a member by themselves are settled here; kValue leaves it to the part, in
  // the switch below. kMovedAndSet and kMovedTwice dereference the key, so an error with either
  // must carry one.
  switch (e.fault()) {
    case Fault::kMovedAndSet:
      return SetterOf(body, *e.key());
    case Fault::kMovedTwice:
      if (e.part() == RequestPart::kSolve) {
        return ItemPath("solve", SecondOf(r.solves, *e.key(), &KeyOfSolve), "input");
      }
      // The run count tells a Monte Carlo, whose keys are in `varied`, from a sensitivity study,
      // whose keys are in `sensitivity_keys`.
      if (r.monte_carlo_runs) {
        return ItemPath("vary", SecondOf(r.varied, *e.key(), &KeyOfVary), "input");
      }
      // The same preference as in ReadSensitivity, "vary" before "inputs", or the index would
      // point into the wrong list. "inputs": ["A", "B", "A"] leads to "inputs[2]".
      return ItemPath(body.Get("vary") ? "vary" : "inputs",
                      SecondOf(r.sensitivity_keys, *e.key(), &KeyOfKey));
    case Fault::kCount:
      return "targets";
    case Fault::kNoInputs:
      return "vary";
    case Fault::kAlone:
    case Fault::kTwoStudies:
      return "";
    case Fault::kValue:
      break;
  }
  // Only the part is known here, so one member stands for all of it: "step" for a sweep, "pct" for
  // a sensitivity study.
  switch (e.part()) {
    case RequestPart::kSettings:
      return "settings";
    case RequestPart::kSweep:
      return "step";
    case RequestPart::kSolve:
      return "solve";
    case RequestPart::kTarget:
      return "targets";
    case RequestPart::kSensitivity:
      return "pct";
    case RequestPart::kMonteCarlo:
      return "runs";
    case RequestPart::kVary:
      return "vary";
    case RequestPart::kResults:
      return "outputs";
    default:
      return "";
  }
}

}  // namespace

[[noreturn]] void Refuse(int status, std::string message, std::string member) {
  throw Refusal{status, std::move(message), std::move(member), std::nullopt};
}

// At the body's root the path is the bare name, as "from"; below it the name is joined on, as
// "solve[0].lo". A member sent as null is present and comes back as a Part; only an absent one
// gives nothing.
std::optional<Part> Part::Get(std::string_view name) const {
  const BodyValue* m = value_->Member(name);
  if (m == nullptr) return std::nullopt;
  return Part(*m, path_.empty() ? std::string(name) : path_ + "." + std::string(name));
}

// A missing member has no Part to take a path from, so the path it would have had is built again
// for the refusal.
Part Part::Need(std::string_view name) const {
  std::optional<Part> m = Get(name);
  if (!m) {
    const std::string path = path_.empty() ? std::string(name) : path_ + "." + std::string(name);
    BadRequest(path, Quoted(path) + " is missing");
  }
  return *m;
}

const std::string& Part::Text() const {
  if (!value_->IsText()) BadRequest(path_, Quoted(path_) + " must be a text");
  return value_->text;
}

// Returns the characters as sent, so that the caller's parser sees the number before any rounding.
// Lists and objects are refused because they have no text of their own.
const std::string& Part::ValueText() const {
  if (value_->IsList() || value_->IsObject()) {
    BadRequest(path_,
               Quoted(path_) + " must be a number or a text of one, not " + value_->KindName());
  }
  return value_->text;
}

// Items are numbered from 0 in their paths: the first of "vary" is "vary[0]".
std::vector<Part> Part::Items() const {
  if (!value_->IsList()) BadRequest(path_, Quoted(path_) + " must be a list");
  std::vector<Part> items;
  for (std::size_t i = 0; i < value_->items.size(); ++i) {
    items.emplace_back(value_->items[i], path_ + "[" + std::to_string(i) + "]");
  }
  return items;
}

// Relies on names[i] belonging to items[i]; the pairs keep the order of the body.
std::vector<std::pair<std::string, Part>> Part::Members() const {
  if (!value_->IsObject()) BadRequest(path_, Quoted(path_) + " must be an object");
  std::vector<std::pair<std::string, Part>> members;
  for (std::size_t i = 0; i < value_->items.size(); ++i) {
    const std::string& name = value_->names[i];
    members.emplace_back(name, Part(value_->items[i], path_.empty() ? name : path_ + "." + name));
  }
  return members;
}

BodyValue ReadObjectBody(const std::string& body) {
  BodyValue json;
  try {
    json = ReadBody(body);
  } catch (const BodyError& e) {
    // No member is named, since the fault lies at a byte of the body. Nesting too deep has its own
    // wording because such a body may well be JSON.
    BadRequest("",
               (e.too_deep() ? "the body is refused: " + std::string(e.what()) + " (at byte "
                             : "the body is not JSON: " + std::string(e.what()) + " (at byte ") +
                   std::to_string(e.byte()) + ")");
  }
  if (!json.IsObject()) BadRequest("", "the body must be a JSON object");
  return json;
}

// Stops at the first unknown member in the body's order. The names in `known` are joined for the
// message only then, as "from, to, step".
void CheckMembers(const Part& body, std::initializer_list<std::string_view> known) {
  for (const auto& [name, value] : body.Members()) {
    bool found = false;
    for (const std::string_view k : known) found = found || name == k;
    if (found) continue;
    std::string list;
    for (const std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
    BadRequest(value.path(),
               "unknown member \"" + format::ShownText(name) + "\" (this call takes " + list + ")");
  }
}

// Both members feed the same request, "inputs" before "settings". With `model_too` a name is tried
// as a model setting first, and only if it is none as an input key.
void ReadSettings(const Part& body, StudyRequest& r, bool model_too, bool keys_too) {
  for (const char* part : {"inputs", "settings"}) {
    const std::optional<Part> m = body.Get(part);
    // With `keys_too` a list under "inputs" names the keys to vary, which ReadSensitivity reads;
    // here it is passed over rather than refused as no object.
    if (!m || (keys_too && m->IsList() && std::string_view(part) == "inputs")) continue;
    if (!m->value().IsObject()) {
      BadRequest(m->path(), Quoted(m->path()) + " must be an object of KEY: VALUE");
    }
    for (const auto& member : m->Members()) {
      const std::string& key = member.first;
      const Part& value = member.second;
      const std::string& text = value.ValueText();
      value.Parse([&] {
        const std::optional<studies::ModelSetting> which =
            model_too ? studies::FindModelSetting(key) : std::nullopt;
        if (which) {
          studies::SetModelSetting(r.model, *which, static_cast<float>(report::ParseNumber(text)));
        } else {
          // The number is parsed in double precision and then narrowed to float, as for a model
          // setting.
          r.settings.push_back(
              {studies::FindKey(key), static_cast<float>(report::ParseNumber(text))});
        }
        return 0;
      });
    }
  }
}

void ReadSweep(const Part& body, StudyRequest& r) {
  const Part input = body.Need("input");
  const std::string& name = input.Text();
  const studies::InputKey key = input.Parse([&] { return studies::FindKey(name); });
  const double from = NumberOf(body.Need("from"));
  const double to = NumberOf(body.Need("to"));
  const Part step = body.Need("step");
  const double by = NumberOf(step);
  // from, to and step are judged together, under the step's Parse, so a fault in the range is
  // reported at "step", where MemberOf also places a sweep's faults.
  r.sweep = step.Parse([&] { return studies::MakeSweep(key, from, to, by); });
}

void ReadSolve(const Part& body, StudyRequest& r) {
  const std::optional<Part> solve = body.Get("solve");
  // An absent member, one that is no list and an empty list get the same refusal.
  if (!solve || !solve->IsList() || solve->value().items.empty()) {
    BadRequest("solve", "\"solve\" must list the inputs to solve for");
  }
  for (const Part& s : solve->Items()) {
    if (!s.value().IsObject()) {
      BadRequest(s.path(), Quoted(s.path()) + " must be {\"input\", \"lo\", \"hi\"}");
    }
    const Part input = s.Need("input");
    const std::string& name = input.Text();
    const studies::InputKey key = input.Parse([&] { return studies::FindKey(name); });
    const Part lo = s.Need("lo");
    const double low = NumberOf(lo);
    const double high = NumberOf(s.Need("hi"));
    // The bounds are judged as a pair, and a fault in them is reported at "lo", as "solve[0].lo".
    r.solves.push_back(lo.Parse([&] { return studies::MakeSolveInput(key, low, high); }));
  }
  const std::optional<Part> targets = body.Get("targets");
  if (!targets) return;  // the count is the request's check
  for (const Part& t : targets->Items()) {
    if (!t.value().IsObject()) {
      BadRequest(t.path(), Quoted(t.path()) + " must be {\"result\", \"value\"}");
    }
    const Part result = t.Need("result");
    const std::string& name = result.Text();
    // The request keeps this pointer, so what ResultNamed refers to must outlive the request.
    const studies::ResultName* named =
        result.Parse([&]() -> const studies::ResultName* { return &studies::ResultNamed(name); });
    r.targets.push_back({named, NumberOf(t.Need("value"))});
  }
}

void ReadSensitivity(const Part& body, StudyRequest& r) {
  // Stands when the body has no "pct".
  r.sensitivity_pct = 10;
  if (const std::optional<Part> pct = body.Get("pct")) {
    // As the case keeps a value: in single precision.
    const auto value = static_cast<double>(static_cast<float>(NumberOf(*pct)));
    pct->Parse([&] {
      // Checks the narrowed value, the very one that is stored, rather than the number as sent.
      studies::CheckSensitivityPct(value);
      return 0;
    });
    r.sensitivity_pct = value;
  }
  // "vary" wins when both are given. "inputs" counts only as a list, since as an object it holds
  // settings; with neither, sensitivity_keys gets nothing from the body.
  std::optional<Part> keys = body.Get("vary");
  if (!keys) {
    const std::optional<Part> inputs = body.Get("inputs");
    if (inputs && inputs->IsList()) keys = inputs;
  }
  if (!keys) return;
  for (const Part& key : keys->Items()) {
    const std::string& name = key.Text();
    r.sensitivity_keys.push_back(key.Parse([&] { return studies::FindKey(name); }));
  }
}

void ReadMonteCarlo(const Part& body, StudyRequest& r) {
  const Part runs = body.Need("runs");
  const std::string& count = runs.ValueText();
  r.monte_carlo_runs = runs.Parse([&] { return report::ParseRunCount(count, "runs"); });
  if (const std::optional<Part> seed = body.Get("seed")) {
    const std::string& text = seed->ValueText();
    // The seed goes on as text: a double would already have rounded a whole number such as
    // 9007199254740993, which is above 2^53.
    r.seed = seed->Parse([&] { return report::ParseSeedValue(text, "seed"); });
  }
  const std::optional<Part> vary = body.Get("vary");
  // Without "vary" no input is added, and it is left to CheckRequest to judge that.
  if (!vary) return;
  for (const Part& v : vary->Items()) {
    if (!v.value().IsObject()) {
      BadRequest(v.path(), Quoted(v.path()) + " must be {\"input\", \"dist\"}");
    }
    const Part input = v.Need("input");
    const std::string& name = input.Text();
    const studies::InputKey key = input.Parse([&] { return studies::FindKey(name); });
    // {"dist": "uniform(53,63)"}, or {"dist": "uniform", "params": [53, 63]}.
    const Part dist = v.Need("dist");
    std::string text = dist.Text();
    const std::optional<Part> params = v.Get("params");
    if (params) {
      // Both forms are brought to one text, so that ParseDistribution alone judges them; an empty
      // "params" gives "uniform()".
      text += '(';
      const std::vector<Part> items = params->Items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ",") + items[i].ValueText();
      }
      text += ')';
    }
    // A fault thrown while parsing is reported at "params" when they were given; a text that
    // matches no form is reported at "dist" below.
    const std::optional<studies::Distribution> d =
        (params ? *params : dist).Parse([&] { return report::ParseDistribution(text); });
    if (!d) {
      BadRequest(dist.path(), "expected one of " + studies::DistributionForms());
    }
    r.varied.push_back({key, *d});
  }
}

// Must run after the readers, since MemberOf looks for the repeated key in the lists they filled.
// "outputs" is read last, so a fault in the study itself is reported before a wrong result name.
void CheckRequest(const Part& body, StudyRequest& r) {
  try {
    studies::ValidateStudyRequest(r);
  } catch (const RequestError& e) {
    BadRequest(MemberOf(body, r, e), e.what());
  }
  if (const std::optional<Part> outputs = body.Get("outputs")) r.results = ResultsOf(*outputs);
}

// For faults met while a study runs, not while it is read: input 1 of a solve gives "solve[1]", a
// solve with no input named gives "solve", and other studies give "inputs".
std::string MemberOf(const studies::StudyError& e, const StudyRequest& r) {
  if (!r.solves.empty()) {
    return e.input() ? "solve[" + std::to_string(*e.input()) + "]" : std::string("solve");
  }
  return "inputs";
}

}  // namespace studio
