/*
 * Backs the object script command, which keeps one cloud object in the run's services and changes
 * it step by step. new makes it, set decodes a JSON argument into a value, a typed value or an
 * "__op" operation, and show prints it. save, fetch and delete hand a completion block to the
 * cloud client, settle the main run loop and print one JSON line with the result, any error and
 * the object's snapshot. The block may run on another thread, so its answer passes through a
 * mutex-guarded Outcome that the waiting code reads back.
 */
#include "tools/orvik/object_commands.h"

#include <memory>
#include <mutex>

#include "cloud/av_exception.h"
#include "cloud/av_object.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_paas_client.h"
#include "platform/foundation/json.h"
#include "platform/runtime/run_loop.h"
#include "tools/orvik/script_engine.h"
#include "tools/orvik/value_json.h"

namespace orvik::cli {

using platform::Status;
using platform::Value;
using Args = std::vector<std::string>;

namespace {

Json ObjectJson(const AVObject& object) {
  return ValueToJson(Value(AVObjectUtils::objectSnapshot(object)));
}

Json ErrorJson(const platform::Error& error) {
  return Json{{"domain", error.domain()},
              {"code", error.code()},
              {"message", error.localizedDescription()}};
}

// One answer of a block, taken on whichever thread the client calls it.
struct Outcome {
  // Written once by the block; done tells Await the answer came, and ok and error are read only
  // after that.
  std::mutex mu;
  bool done = false;
  bool ok = false;
  std::optional<platform::Error> error;
  void set(bool succeeded, const std::optional<platform::Error>& e) {
    std::lock_guard lock(mu);
    done = true;
    ok = succeeded;
    error = e;
  }
  bool finished() {
    std::lock_guard lock(mu);
    return done;
  }
};

// Lets the request and what its answer set off settle (the request's own
// time-out bounds the wait: the client always answers).
Status Await(const std::string& what, const std::shared_ptr<Outcome>& outcome) {
  // Settles the main loop once; an Outcome still unfinished afterwards is reported as no answer
  // rather than waited on longer.
  platform::RunLoop::main().settle(0);
  if (!outcome->finished()) return CliError(what + ": the cloud client gave no answer");
  return Status::OK();
}

void PrintOutcome(RunContext& ctx, const std::string& verb, Outcome& outcome,
                  const AVObject& object) {
  // The verb is the key, so a successful save prints {"saved":true,...}; error appears only when
  // one came, and the object is always printed as it now stands.
  Json line{{verb, outcome.ok}};
  if (outcome.error) line["error"] = ErrorJson(*outcome.error);
  line["object"] = ObjectJson(object);
  ctx.out() << DumpJson(line) << "\n";
}

// JSON of the wire's forms: typed dictionaries ("Date", "Pointer", ...)
// become their values, and an "__op" dictionary becomes that operation.
Status SetValue(AVObject& object, const std::string& key, const Value& value) {
  // Anything but a dictionary holding "__op" is set as a value: dictionaries go through
  // objectFromDictionary, arrays through arrayFromArray, scalars as parsed.
  const auto* d = value.dictionaryIf();
  if (!d || !d->find("__op")) {
    Value decoded = value;
    if (d) decoded = AVObjectUtils::objectFromDictionary(*d);
    if (const auto* a = value.arrayIf()) decoded = Value(AVObjectUtils::arrayFromArray(*a));
    object.setObject_forKey(decoded, key);
    return Status::OK();
  }
  // A missing or non-text __op becomes empty and falls through to the unknown-operation error.
  const std::string op = d->get("__op").toString().value_or("");
  auto objects = [&]() -> std::optional<platform::Array> {
    if (const auto* a = d->get("objects").arrayIf()) return AVObjectUtils::arrayFromArray(*a);
    return std::nullopt;
  };
  if (op == "Delete") {
    object.removeObjectForKey(key);
  } else if (op == "Increment") {
    // For {"__op":"Increment","amount":2} the key grows by 2; an amount that is not an integer is
    // refused before the object changes.
    auto amount = d->get("amount").toInteger();
    if (!amount) return CliError("object set: Increment needs an integer \"amount\"");
    object.incrementKey_byAmount(key, *amount);
  } else if (op == "Add" || op == "AddUnique" || op == "Remove") {
    // Add, AddUnique and Remove all need an "objects" array, decoded like any set array.
    auto list = objects();
    if (!list) return CliError("object set: " + op + " needs an \"objects\" array");
    if (op == "Add") object.addObjectsFromArray_forKey(*list, key);
    if (op == "AddUnique") object.addUniqueObjectsFromArray_forKey(*list, key);
    if (op == "Remove") object.removeObjectsInArray_forKey(*list, key);
  } else {
    return CliError("object set: unknown operation \"" + op +
                    "\" (Delete, Increment, Add, AddUnique or Remove)");
  }
  return Status::OK();
}

Status ObjectCommand(RunContext& ctx, const Args& args) {
  const std::string& what = args[0];
  if (what == "new") {
    if (args.size() != 2 || args[1].empty()) return CliError("usage: object new CLASS");
    if (!ctx.services.cloud)
      return CliError("object: the cloud client is not configured in this run (start it with "
                      "--cloud embedded or --cloud URL)");
    std::shared_ptr<AVObject> object;
    // The client's exceptions, here and in set, become script errors with their reason.
    try {
      object = AVObject::objectWithClassName(args[1]);
    } catch (const AVException& e) {
      return CliError("object new: " + e.reason());
    }
    if (!object) return CliError("object new: cannot make an object of class " + args[1]);
    // Replaces any earlier object; the new one is printed before it has been saved.
    ctx.services.object = object;
    ctx.out() << DumpJson(Json{{"object", ObjectJson(*object)}}) << "\n";
    return Status::OK();
  }
  auto object = ctx.services.object;
  if (!object) return CliError("object " + what + ": no object yet (object new CLASS first)");
  if (what == "set") {
    if (args.size() != 3) return CliError("usage: object set KEY JSON");
    auto value = platform::ParseJSON(args[2]);
    if (!value)
      return CliError("object set: not JSON: " + args[2] +
                      " (a text is written \"\\\"text\\\"\", an object as one quoted word)");
    try {
      if (auto s = SetValue(*object, args[1], *value); !s.ok()) return s;
    } catch (const AVException& e) {
      return CliError("object set: " + e.reason());
    }
    ctx.out() << DumpJson(Json{{"object", ObjectJson(*object)}}) << "\n";
    return Status::OK();
  }
  if (what == "show") {
    if (args.size() != 1) return CliError("usage: object show");
    ctx.out() << DumpJson(Json{{"object", ObjectJson(*object)}}) << "\n";
    return Status::OK();
  }
  auto outcome = std::make_shared<Outcome>();
  // Shared by save and delete; fetch gets its own block since its answer also carries an object,
  // and it counts as success whenever no error came.
  auto block = [outcome](bool ok, const std::optional<platform::Error>& e) { outcome->set(ok, e); };
  std::string verb;
  if (what == "save") {
    bool eventually = args.size() == 2 && args[1] == "eventually";
    if (args.size() > 2 || (args.size() == 2 && !eventually))
      return CliError("usage: object save [eventually]");
    verb = "saved";
    if (eventually)
      object->saveEventually(block);
    else
      object->saveInBackgroundWithBlock(block);
  } else if (what == "fetch" || what == "delete") {
    if (args.size() != 1) return CliError("usage: object " + what);
    // fetch and delete need a server id, so they are refused before any request for an object
    // never saved.
    if (!object->hasValidObjectId())
      return CliError("object " + what + ": the object has no id yet (save it first)");
    if (what == "fetch") {
      verb = "fetched";
      object->fetchInBackgroundWithBlock(
          [outcome](const std::shared_ptr<AVObject>&, const std::optional<platform::Error>& e) {
            outcome->set(!e, e);
          });
    } else {
      verb = "deleted";
      object->deleteInBackgroundWithBlock(block);
    }
  } else {
    return CliError("usage: object new CLASS|set KEY JSON|save [eventually]|fetch|delete|show");
  }
  // The line is printed only after an answer came, so the object shown reflects what the request
  // did to it.
  if (auto s = Await("object " + what, outcome); !s.ok()) return s;
  PrintOutcome(ctx, verb, *outcome, *object);
  return Status::OK();
}

}  // namespace

void AddObjectCommands(CommandRegistry& registry) {
  // Takes one to three arguments, the most being set KEY JSON.
  registry.add({"object", "object new CLASS|set KEY JSON|save [eventually]|fetch|delete|show",
                "a cloud object of any class: make it, change a key (JSON, typed values and "
                "\"__op\" forms), save, fetch or delete it; prints one JSON line",
                1, 3, ObjectCommand});
}

}  // namespace orvik::cli
