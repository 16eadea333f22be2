import { describe, expect, it } from "vitest";
import {
  FORWARD_ENCRYPTED_ONLY,
  attachmentMsgtype,
  buildEditContent,
  buildForwardContent,
  buildPollContent,
  buildTextContent,
  togglePinned,
} from "./operations";

const ROOM = "!sala:hs";

describe("text messages", () => {
  it("a link and a mention go without HTML; markup adds it; expiry and mentions as asked", () => {
    expect(buildTextContent(ROOM, "veja https://a.b @ana")).toEqual({ msgtype: "m.text", body: "veja https://a.b @ana" });
    expect(buildTextContent(ROOM, "**oi**", { expiresInSeconds: 3600, mentions: ["@a:hs"] }, 1000)).toEqual({
      msgtype: "m.text",
      body: "**oi**",
      format: "org.matrix.custom.html",
      formatted_body: "<strong>oi</strong>",
      "io.mirevalta.expires_ts": 1000 + 3600 * 1000,
      "m.mentions": { user_ids: ["@a:hs"] },
    });
  });

  it.each([
    ["room only", { room: true, mentions: [] }, { room: true }],
    ["no mentions", { mentions: [] }, undefined],
    ["expiry 0 is none", { expiresInSeconds: 0 }, undefined],
  ])("mentions block: %s", (_name, options, block) => {
    const content = buildTextContent(ROOM, "oi", options, 1);
    expect(content["m.mentions"]).toEqual(block);
    expect(content).not.toHaveProperty("io.mirevalta.expires_ts");
  });

  it("a reply quotes the sender on the first line only and always carries HTML", () => {
    const content = buildTextContent(ROOM, "ok", {
      replyTo: { id: "$ev/1", sender: "@bruno:hs", senderName: "Bruno <B>", body: "linha 1\nlinha 2" },
    });
    expect(content.body).toBe("> <@bruno:hs> linha 1\n> linha 2\n\nok");
    expect(content.format).toBe("org.matrix.custom.html");
    expect(content.formatted_body).toBe(
      '<mx-reply><blockquote><a href="https://matrix.to/#/!sala%3Ahs/%24ev%2F1">Em resposta a</a> ' +
        '<a href="https://matrix.to/#/%40bruno%3Ahs">Bruno &lt;B&gt;</a><br/>linha 1\nlinha 2</blockquote></mx-reply>ok',
    );
    expect(content["m.relates_to"]).toEqual({ "m.in_reply_to": { event_id: "$ev/1" } });
  });
});

describe("other contents", () => {
  it("an edit carries the new text with HTML only when it has markup", () => {
    expect(buildEditContent({ id: "$m" }, "novo")).toEqual({
      msgtype: "m.text",
      body: "* novo",
      "m.new_content": { msgtype: "m.text", body: "novo" },
      "m.relates_to": { rel_type: "m.replace", event_id: "$m" },
    });
    expect(buildEditContent({ id: "$m" }, "_novo_")["m.new_content"]).toMatchObject({ formatted_body: "<em>novo</em>" });
  });

  it("a poll numbers its answers and writes the fallback", () => {
    expect(buildPollContent("Jogo?", ["CS", "LoL"])).toEqual({
      "m.poll.start": {
        question: { body: "Jogo?" },
        answers: [
          { id: "1", body: "CS" },
          { id: "2", body: "LoL" },
        ],
        kind: "m.poll.disclosed",
        max_selections: 1,
      },
      "m.text": "Jogo?\n1. CS\n2. LoL",
      body: "Jogo?\n1. CS\n2. LoL",
      msgtype: "m.text",
    });
  });

  it("pinning toggles and keeps the order of pinning", () => {
    expect(togglePinned(["$a", "$b"], "$c")).toEqual(["$a", "$b", "$c"]);
    expect(togglePinned(["$a", "$b", "$c"], "$a")).toEqual(["$b", "$c"]);
  });

  it.each([
    ["image/png", "m.image"],
    ["video/webm", "m.video"],
    ["audio/ogg", "m.audio"],
    ["application/pdf", "m.file"],
    ["", "m.file"],
  ])("attachment type %j is sent as %s", (type, msgtype) => {
    expect(attachmentMsgtype(type)).toBe(msgtype);
  });

  it("a forward drops the relation, uses the edited body, keeps the expiry and guards encrypted files", () => {
    const original = {
      msgtype: "m.text",
      body: "velho",
      format: "org.matrix.custom.html",
      formatted_body: "<b>velho</b>",
      "m.relates_to": { "m.in_reply_to": { event_id: "$x" } },
      "io.mirevalta.expires_ts": 99,
    };
    expect(buildForwardContent(original, { body: "novo", edited: true }, false)).toEqual({
      msgtype: "m.text",
      body: "novo",
      "io.mirevalta.expires_ts": 99,
    });
    const photo = { msgtype: "m.image", body: "a.png", file: { url: "mxc://hs/c" } };
    expect(() => buildForwardContent(photo, { body: "a.png" }, false)).toThrow(FORWARD_ENCRYPTED_ONLY);
    expect(buildForwardContent(photo, { body: "a.png" }, true)).toEqual(photo);
  });
});
