// The maker's side, as docs/releases.md tells a maker to do it: a key with a
// password, a settings file of their own, `make installer CONFIG=`, releases
// published with scripts/sign-release.sh into a folder nginx serves, the feed
// checked with scripts/check-feed.sh, installations in the real window, and a
// key rotation in that chapter's order.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { after, before, describe, it } from "node:test";
import { startFailingServer } from "../servers/failing-server.mjs";
import { startFeedbackSink } from "../servers/feedback-sink.mjs";
import { startParseServer } from "../servers/parse-server.mjs";
import {
  button,
  freshApplications,
  installAndFinish,
  launch,
  newProfile,
  ports,
  repository,
  settings as loopbackSettings,
  textOnPage,
  waitUntil,
} from "./lib/installer.mjs";
import { startInBackground, stop, stopAll } from "./lib/processes.mjs";

const work = mkdtempSync(join(tmpdir(), "maker-"));
const www = join(work, "www");
const served = join(www, new URL(loopbackSettings.update_servers[0]).pathname);
const feedUrl = loopbackSettings.update_servers[0];

let parse;
let backup;
let sink;
let nginx;

/** A minisign key pair made with a password given on standard input, as a maker makes one. */
function makeKey(name, password) {
  const secret = join(work, `${name}.key`);
  const publicFile = join(work, `${name}.pub`);
  execFileSync("minisign", ["-G", "-p", publicFile, "-s", secret], {
    input: `${password}\n${password}\n`,
    stdio: ["pipe", "ignore", "pipe"],
  });
  return { secret, password, publicKey: readFileSync(publicFile, "utf8").split("\n")[1].trim() };
}

/** The maker's settings: the loopback servers with one update server, their own keys. */
function settingsFile(name, changes) {
  const file = join(work, `${name}.json`);
  const settings = { ...loopbackSettings, update_servers: [feedUrl], ...changes };
  writeFileSync(file, JSON.stringify(settings, null, 2));
  return file;
}

/** `make installer CONFIG=...`, with the path relative to where make runs. */
function makeInstaller(config) {
  return spawnSync("make", ["--no-print-directory", "installer", `CONFIG=${relative(repository, config)}`], {
    cwd: repository,
    encoding: "utf8",
    maxBuffer: 64 * 1024 * 1024,
  });
}

/** Builds an installer for `config` and keeps a copy of it, as a user's disk image would. */
function buildInstaller(name, config) {
  const build = makeInstaller(config);
  assert.equal(build.status, 0, `make installer failed:\n${build.stdout.slice(-3000)}\n${build.stderr.slice(-3000)}`);
  const bundle = /is in (.*\.app)\s*$/.exec(build.stdout)?.[1];
  assert.ok(bundle && existsSync(bundle), `make installer names the bundle it built:\n${build.stdout.slice(-500)}`);
  const copy = join(work, name, "Marlow Sonara Installer.app");
  cpSync(bundle, copy, { recursive: true, verbatimSymlinks: true });
  return join(copy, "Contents/MacOS/Marlow Sonara Installer");
}

/** A package of the sample product, named as the maker's chapter names it. */
function makePackage(name) {
  const folder = join(work, name);
  execFileSync(join(repository, "scripts/make-sample-product.sh"), [folder], { stdio: "ignore" });
  return folder;
}

/** The maker's chapter's publish command, run from the package's folder with the password typed in. */
function signRelease({ folder, version, key, config, password = key.password, extra = [] }) {
  return spawnSync(
    join(repository, "scripts/sign-release.sh"),
    [
      ...["--package", "Marlow Sonara.zip", "--version", version, "--key", key.secret],
      ...["--config", config, "--out", served, ...extra],
    ],
    { cwd: folder, input: `${password}\n`, encoding: "utf8" },
  );
}

function publish(options) {
  const run = signRelease(options);
  assert.equal(run.status, 0, `sign-release failed:\n${run.stdout}${run.stderr}`);
  return run;
}

function checkFeed(source, config) {
  return spawnSync(join(repository, "scripts/check-feed.sh"), [source, config], { encoding: "utf8" });
}

/** Every file the update server serves, with its digest. */
function servedFiles() {
  return Object.fromEntries(
    readdirSync(served).map((name) => [
      name,
      createHash("sha256")
        .update(readFileSync(join(served, name)))
        .digest("hex"),
    ]),
  );
}

async function startNginx(root) {
  const folder = join(work, "nginx");
  mkdirSync(folder, { recursive: true });
  const config = join(folder, "nginx.conf");
  writeFileSync(
    config,
    `daemon off;
master_process off;
pid ${folder}/nginx.pid;
error_log ${folder}/error.log;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log ${folder}/access.log;
  client_body_temp_path ${folder}/body;
  proxy_temp_path ${folder}/proxy;
  fastcgi_temp_path ${folder}/fastcgi;
  uwsgi_temp_path ${folder}/uwsgi;
  scgi_temp_path ${folder}/scgi;
  server {
    listen 127.0.0.1:${ports.update};
    root ${root};
  }
}
`,
  );
  const child = startInBackground("nginx", ["-p", folder, "-e", join(folder, "error.log"), "-c", config]);
  await waitUntil(
    () =>
      fetch(`http://127.0.0.1:${ports.update}/`).then(
        () => true,
        () => false,
      ),
    { timeout: 30000, what: "nginx to answer" },
  );
  return { child, accessLog: () => readFileSync(join(folder, "access.log"), "utf8") };
}

/** Installs in the real window and gives the usage events' release version. */
async function installWith(binary, profile) {
  freshApplications();
  const session = await launch(profile, {}, { binary });
  try {
    await installAndFinish(session);
  } finally {
    await session.close();
  }
  assert.ok(existsSync("/Applications/Marlow Sonara.app/Contents/MacOS/Marlow Sonara"), "the product is installed");
}

/** Presses Install and expects the release to be refused with `refusal` in the failure report. */
async function refusedBy(binary, profile, refusal) {
  freshApplications();
  sink.clear();
  const reports = () => sink.records.filter((record) => record.path === "/feedback/software/");
  const session = await launch(profile, {}, { binary });
  try {
    await session.click(button("Install"));
    await session.waitFor(textOnPage("File integrity check failed."), { timeout: 60000 });
    await waitUntil(() => reports().length >= 1, { what: "the failure report" });
  } finally {
    await session.close();
  }
  assert.match(new URLSearchParams(reports()[0].body).get("file"), refusal);
  assert.equal(existsSync("/Applications/Marlow Sonara.app"), false, "nothing is installed");
}

const oldKey = makeKey("release", "first secret");
const newKey = makeKey("next", "second secret");
const makerSettings = settingsFile("my-settings", { release_public_keys: [oldKey.publicKey] });
const rotationSettings = settingsFile("both-keys", { release_public_keys: [oldKey.publicKey, newKey.publicKey] });

before(async () => {
  mkdirSync(served, { recursive: true });
  [parse, backup, sink, nginx] = await Promise.all([
    startParseServer({ port: ports.parse }),
    startFailingServer({ port: ports.backup }),
    startFeedbackSink({ port: ports.feedback }),
    startNginx(www),
  ]);
});

after(async () => {
  await Promise.all([parse?.stop(), backup?.stop(), sink?.stop(), nginx && stop(nginx.child)]);
  await stopAll();
});

describe("a maker shipping the installer", () => {
  let installer;
  const user = newProfile();

  // Building compiles: far longer than a window's run on a busy machine.
  const building = { timeout: 30 * 60000 };

  it("cannot build an installer from a settings file with a typo", building, () => {
    const typo = settingsFile("typo", { feedback_server: `${loopbackSettings.feedback_server}/` });
    const build = makeInstaller(typo);
    assert.notEqual(build.status, 0, "the build fails");
    assert.match(build.stderr, /build setting feedback_server = "http:\/\/127\.0\.0\.1:\d+\/" must be an origin/);
  });

  it(
    "builds their installer, publishes 2.1.0 with the documented command, and a user installs it",
    building,
    async () => {
      installer = buildInstaller("first-installer", makerSettings);
      const published = publish({ folder: makePackage("2.1.0"), version: "2.1.0", key: oldKey, config: makerSettings });
      assert.match(published.stdout, /published 2\.1\.0 .*Marlow Sonara\.zip/);
      const check = checkFeed(feedUrl, makerSettings);
      assert.equal(check.status, 0, check.stdout + check.stderr);
      assert.match(check.stdout, new RegExp(`key id +\\w+ \\(trusted`));
      await installWith(installer, user);
    },
  );

  it("publishes 2.2.0 under the same package name while 2.1.0's package stays served, and it installs", async () => {
    const published = publish({ folder: makePackage("2.2.0"), version: "2.2.0", key: oldKey, config: makerSettings });
    assert.match(published.stdout, /served as Marlow Sonara 2\.2\.0\.zip/);
    assert.deepEqual(Object.keys(servedFiles()).sort(), [
      "Marlow Sonara 2.2.0.zip",
      "Marlow Sonara.zip",
      "latest-mac.yml",
      "latest-mac.yml.minisig",
    ]);
    assert.equal(checkFeed(served, makerSettings).status, 0);
    await installWith(installer, user);
    assert.match(nginx.accessLog(), /GET \/sonara-update-mac\/Marlow%20Sonara%202\.2\.0\.zip HTTP\/1\.1" 200/);
  });

  it("leaves the served feed as it was when publishing fails", () => {
    const before = servedFiles();
    const folder = makePackage("refused");
    const cases = [
      ["an older version", { version: "2.0.0" }, /2\.0\.0 is older than the published 2\.2\.0/],
      ["a mistyped password", { version: "2.3.0", password: "first secrte" }, /could not sign/],
      ["an expiry already past", { version: "2.3.0", extra: ["--expires", "2020-01-31T00:00:00Z"] }, /already past/],
      ["a key the settings do not trust", { version: "2.3.0", key: newKey }, /does not trust/],
    ];
    for (const [what, options, message] of cases) {
      const run = signRelease({ folder, key: oldKey, config: makerSettings, ...options });
      assert.notEqual(run.status, 0, what);
      assert.match(run.stderr, message, what);
      assert.deepEqual(servedFiles(), before, `${what}: the served folder is unchanged`);
    }
    assert.equal(checkFeed(feedUrl, makerSettings).status, 0, "the feed still checks out");
  });

  it("has an older release signed by hand refused by an installer that installed a newer one", async () => {
    const folder = makePackage("by-hand");
    const description = join(work, "by-hand", "latest-mac.yml");
    const sha512 = readFileSync(join(folder, "Marlow Sonara.zip.sha512"), "utf8").trim();
    const size = readFileSync(join(folder, "Marlow Sonara.zip")).length;
    const saved = Object.fromEntries(
      ["latest-mac.yml", "latest-mac.yml.minisig"].map((name) => [name, readFileSync(join(served, name))]),
    );
    cpSync(join(folder, "Marlow Sonara.zip"), join(served, "Marlow Sonara 2.0.0.zip"));
    writeFileSync(description, `version: '2.0.0'\npath: 'Marlow Sonara 2.0.0.zip'\nsha512: ${sha512}\nsize: ${size}\n`);
    const expires = new Date(Date.now() + 86400000).toISOString().replace(/\.\d{3}Z$/, "Z");
    execFileSync(
      "minisign",
      [
        "-S",
        "-s",
        oldKey.secret,
        "-m",
        description,
        "-t",
        `expires=${expires} product=${loopbackSettings.bundle_identifier}`,
      ],
      {
        input: `${oldKey.password}\n`,
        stdio: ["pipe", "ignore", "pipe"],
      },
    );
    cpSync(description, join(served, "latest-mac.yml"));
    cpSync(`${description}.minisig`, join(served, "latest-mac.yml.minisig"));
    try {
      await refusedBy(installer, user, /older than 2\.2\.0/);
    } finally {
      for (const [name, bytes] of Object.entries(saved)) writeFileSync(join(served, name), bytes);
    }
  });

  let rotated;
  it("builds installers trusting the old and the new key, to hand out before the rotation", building, () => {
    rotated = buildInstaller("rotated-installer", rotationSettings);
  });

  it("rotates the key in the documented order without stranding the installers handed out", async () => {
    // 2. Releases are still signed with the old key: both installers take them.
    publish({ folder: makePackage("2.3.0"), version: "2.3.0", key: oldKey, config: rotationSettings });
    assert.equal(checkFeed(feedUrl, makerSettings).status, 0, "the old installers' settings trust the feed");
    await installWith(rotated, newProfile());
    await installWith(installer, newProfile());
    // 3. Once the old installers are no longer run, releases are signed with the new key.
    const refused = signRelease({ folder: makePackage("2.4.0"), version: "2.4.0", key: newKey, config: makerSettings });
    assert.match(refused.stderr, /does not trust/, "the old settings refuse the new key");
    publish({ folder: join(work, "2.4.0"), version: "2.4.0", key: newKey, config: rotationSettings });
    await installWith(rotated, newProfile());
    const oldView = checkFeed(feedUrl, makerSettings);
    assert.equal(oldView.status, 1);
    assert.match(oldView.stdout, /NOT trusted/);
    await refusedBy(installer, newProfile(), /unknown key/);
  });
});
