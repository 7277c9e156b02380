// JSON after docs/vrxmemstat.schema.json: one document per sample, indented,
// or on one line (jsonl).
#include <string>
#include <unordered_map>

#include "output/writers.h"

namespace memstat {

namespace {

constexpr std::string_view kSchema = "vrxmemstat/1";

// The writer is built for the call order beginSample, then beginScope, owner calls and endScope
// for each scope, then endSample. Its commas rely on that order: beginScope writes a leading comma
// because schema and time already stand in the object.
class JsonWriter : public SampleSink {
  public:
    // labelsObject reads pretty_, which is declared, and so initialised, before labels_.
    // Reordering those fields would make it read an unset flag. Only Format::Json is indented; the
    // other format goes on one line.
    JsonWriter(const WriteOptions& options, TextOut& out, PoolNames& names)
        : pretty_(options.format == Format::Json),
          labels_(labelsObject(options.labels)),
          out_(out),
          names_(names) {}

    void beginSample(const SampleTime& time) override {
        out_.put('{');
        newline(1);
        key("schema").put('"').put(kSchema).put('"').put(',');
        newline(1);
        key("time").put('"').put(time.iso8601()).put('"');
        if (!labels_.empty()) {
            out_.put(',');
            newline(1);
            key("labels").put(labels_);
        }
    }

    void beginScope(Scope scope) override {
        constexpr std::string_view keys[] = {"instance", "databases", "applications",
                                             "privateMemory"};
        out_.put(',');
        newline(1);
        // The array is indexed by the Scope's underlying value, so its order must follow the
        // enum's. The instance's single object is the key's value itself, with no array around it.
        key(keys[static_cast<int>(scope)]);
        if (scope != Scope::Instance)
            out_.put('[');
        // owners_ counts the owners written in this scope, for the comma before each one after the
        // first and for endScope's closing newline.
        owners_ = 0;
    }

    void owner(const Owner& owner) override {
        // The instance object follows its key at level 1; the other owners are array elements one
        // level deeper.
        const int level = owner.scope == Scope::Instance ? 1 : 2;
        if (owner.scope != Scope::Instance) {
            if (owners_++ > 0)
                out_.put(',');
            newline(level);
        }
        out_.put('{');
        newline(level + 1);
        text_.clear();
        switch (owner.scope) {
            case Scope::Instance:
                break;
            case Scope::Database:
                key("name");
                string(owner.database).put(',');
                newline(level + 1);
                break;
            case Scope::Application:
                key("handle").number(owner.number).put(',');
                newline(level + 1);
                key("database");
                string(owner.database).put(',');
                newline(level + 1);
                break;
            case Scope::Private:
                key("number").number(owner.number).put(',');
                newline(level + 1);
                break;
        }
        // An Unknown change is left out rather than written.
        if (owner.change != Change::Unknown) {
            key("change").put('"').put(changeName(owner.change)).put("\",");
            newline(level + 1);
        }
        key("pools").put('[');
        for (size_t i = 0; i < owner.pools.size(); ++i) {
            if (i > 0)
                out_.put(',');
            newline(level + 2);
            pool(owner.pools[i]);
        }
        // A pool list that is empty is written as [] with no line break inside.
        if (!owner.pools.empty())
            newline(level + 1);
        out_.put("],");
        newline(level + 1);
        key("totals");
        sizes(owner.totals());
        newline(level);
        out_.put('}');
    }

    void endScope(Scope scope) override {
        if (scope == Scope::Instance)
            return;
        // An empty scope closes as [] on the same line.
        if (owners_ > 0)
            newline(1);
        out_.put(']');
    }

    void endSample() override {
        newline(0);
        out_.put("}\n");
    }

  private:
    // The constant labels as one object on one line, made once for the run;
    // empty without any, so that the document has no "labels" then.
    std::string labelsObject(const ConstantLabels& constant) const {
        if (constant.empty())
            return {};
        std::string object = "{";
        for (const ConstantLabel& label : constant.labels()) {
            if (object.size() > 1)
                object += pretty_ ? ", " : ",";
            object += '"';
            appendJsonString(object, label.name);
            object += pretty_ ? "\": \"" : "\":\"";
            appendJsonString(object, label.value);
            object += '"';
        }
        return object += '}';
    }

    void newline(int level) {
        // Only indented output breaks lines. The indent is two spaces per level, cut from
        // kIndent's 16 spaces, which cover up to level 8; the deepest level here is 4 (a pool of a
        // listed owner).
        if (pretty_)
            out_.put('\n').put(std::string_view(kIndent, static_cast<size_t>(2 * level)));
    }

    TextOut& key(std::string_view name) {
        return out_.put('"').put(name).put(pretty_ ? "\": " : "\":");
    }

    TextOut& string(std::string_view text) {
        text_.clear();
        text_ += '"';
        appendJsonString(text_, text);
        text_ += '"';
        return out_.put(text_);
    }

    void separator() { out_.put(pretty_ ? ", " : ","); }

    TextOut& size(const Size& value) { return value ? out_.number(*value) : out_.put("null"); }

    void sizeFields(const Sizes& values) {
        key("current");
        size(values.current);
        separator();
        key("maximum");
        size(values.maximum);
        separator();
        key("highWater");
        size(values.highWater);
    }

    void sizes(const Sizes& values) {
        out_.put('{');
        sizeFields(values);
        out_.put('}');
    }

    // The id, name and description of a pool id, as they are written.
    const std::string& naming(uint32_t id) {
        // try_emplace adds an empty entry the first time an id is seen; its text is then built
        // once and reused for every pool with that id for as long as the writer lives. The text
        // ends with a separator, so pool() writes the bufferPool key straight after it.
        auto [at, added] = naming_.try_emplace(id);
        if (added) {
            const PoolName& name = names_.of(id);
            std::string& text = at->second;
            const std::string comma = pretty_ ? ", " : ",";
            const std::string colon = pretty_ ? "\": " : "\":";
            text = "\"id" + colon + std::to_string(id) + comma + "\"name" + colon + "\"";
            appendJsonString(text, name.name);
            text += "\"" + comma + "\"description" + colon + "\"";
            appendJsonString(text, name.description);
            text += "\"" + comma;
        }
        return at->second;
    }

    void pool(const Pool& pool) {
        out_.put('{').put(naming(pool.id));
        key("bufferPool");
        // A pool without a buffer pool gets null rather than losing the key.
        if (pool.bufferPool)
            string(*pool.bufferPool);
        else
            out_.put("null");
        separator();
        sizeFields(pool.sizes);
        // The change and delta are written only when the change is known.
        if (pool.change != Change::Unknown) {
            separator();
            key("change").put('"').put(changeName(pool.change)).put('"');
            separator();
            key("delta");
            sizes(pool.delta);
        }
        out_.put('}');
    }

    static constexpr char kIndent[] = "                ";
    const bool pretty_;
    const std::string labels_;
    TextOut& out_;
    PoolNames& names_;
    std::unordered_map<uint32_t, std::string> naming_;
    std::string text_;
    size_t owners_ = 0;
};

}  // namespace

std::unique_ptr<SampleSink> makeJsonWriter(const WriteOptions& options, TextOut& out,
                                           PoolNames& names) {
    return std::make_unique<JsonWriter>(options, out, names);
}

}  // namespace memstat
