// The official object storage client (ali-oss) uploading in parts to `holostage cloud`: a 64 MB
// multipartUpload cancelled part-way and resumed from its checkpoint comes back with the same
// MD5; its init, part, list and abort calls answer as the service does.
//   node oss_multipart_test.js <holostage executable> <scratch folder>
'use strict';

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { harness } = require('./cloud_harness');

const [holostage, scratch] = process.argv.slice(2);
const { bearer, startCloud, credentials, client } = harness(holostage, { timeout: 60000 });

function md5(file) {
  return crypto.createHash('md5').update(fs.readFileSync(file)).digest('hex');
}

async function expectCode(promise, status, code, what) {
  try {
    await promise;
  } catch (err) {
    assert.strictEqual(err.code, code, `${what}: ${err.code} ${err.message}`);
    assert.strictEqual(err.status, status, `${what}: status`);
    return;
  }
  assert.fail(`${what}: accepted`);
}

async function main() {
  const dataDir = path.join(scratch, 'multipart-data');
  fs.rmSync(dataDir, { recursive: true, force: true });
  fs.mkdirSync(scratch, { recursive: true });
  const cloud = await startCloud(dataDir);
  let failed = false;
  try {
    // 64 MB in 1 MiB parts, cancelled once a quarter is stored, then resumed.
    const file = path.join(scratch, 'big.bin');
    const size = 64 * 1024 * 1024;
    fs.writeFileSync(file, crypto.randomBytes(size));
    const data = await credentials(cloud.base);
    const key = `${data.path}/${crypto.randomUUID()}_big.bin`;
    const oss = client(cloud.port, data, { sldEnable: true });
    let checkpoint = null;
    let cancelled = false;
    try {
      await oss.multipartUpload(key, file, {
        partSize: 1024 * 1024,
        parallel: 4,
        progress: (p, cpt) => {
          checkpoint = cpt;
          if (p > 0.25 && !cancelled) {
            cancelled = true;
            oss.cancel();
          }
        },
      });
    } catch (err) {
      assert.ok(oss.isCancel(), `the first run failed rather than stopped: ${err.message}`);
    }
    assert.ok(cancelled && checkpoint && checkpoint.uploadId, 'no checkpoint to resume from');
    const storedBefore = checkpoint.doneParts.length;
    assert.ok(storedBefore > 0 && storedBefore < 64, `parts before the resume: ${storedBefore}`);
    const listed = await oss.listParts(key, checkpoint.uploadId);
    assert.ok([].concat(listed.parts || []).length >= storedBefore, 'the storage lists fewer parts than were done');
    let firstProgress = null;
    const result = await oss.multipartUpload(key, file, {
      checkpoint,
      partSize: 1024 * 1024,
      parallel: 4,
      progress: p => { if (firstProgress === null) firstProgress = p; },
    });
    assert.strictEqual(result.res.status, 200, 'complete');
    assert.ok(/^"[0-9A-F]{32}-64"$/.test(result.etag), `multipart ETag ${result.etag}`);
    assert.ok(firstProgress >= storedBefore / 65, `the resume started from ${firstProgress}`);
    const back = await oss.get(key);
    assert.strictEqual(crypto.createHash('md5').update(back.content).digest('hex'), md5(file),
                       'the object read back differs');
    console.log(`ok - 64 MB multipartUpload resumed after ${storedBefore} of 64 parts; MD5 matches`);

    // Init, part, list, abort, with V4 signatures on the bare host.
    const v4 = client(cloud.port, await credentials(cloud.base), { cname: true, authorizationV4: true });
    const other = `${data.path}/${crypto.randomUUID()}_aborted.bin`;
    const init = await v4.initMultipartUpload(other);
    assert.ok(/^[0-9A-F]{32}$/.test(init.uploadId), `upload id ${init.uploadId}`);
    const part = await v4.uploadPart(other, init.uploadId, 1, file, 0, 200 * 1024);
    assert.strictEqual(part.res.status, 200, 'uploadPart');
    const parts = await v4.listParts(other, init.uploadId);
    // A single element comes back as an object, as the client reads the service's XML.
    const listedParts = [].concat(parts.parts || []);
    assert.deepStrictEqual(listedParts.map(p => Number(p.PartNumber)), [1], 'listParts');
    assert.strictEqual(listedParts[0].ETag, part.etag, 'listed ETag');
    const uploads = await v4.listUploads({ prefix: `${data.path}/` });
    assert.ok([].concat(uploads.uploads || []).some(u => u.name === other && u.uploadId === init.uploadId),
              'listUploads does not show the upload');
    await expectCode(v4.completeMultipartUpload(other, init.uploadId,
                                                [{ number: 1, etag: '"00000000000000000000000000000000"' }]),
                     400, 'InvalidPart', 'complete with a wrong ETag');
    const aborted = await v4.abortMultipartUpload(other, init.uploadId);
    assert.strictEqual(aborted.res.status, 204, 'abort');
    await expectCode(v4.listParts(other, init.uploadId), 404, 'NoSuchUpload', 'listParts after abort');
    await expectCode(v4.abortMultipartUpload(other, init.uploadId), 404, 'NoSuchUpload', 'abort twice');
    const after = await v4.listUploads({ prefix: `${data.path}/` });
    assert.ok(![].concat(after.uploads || []).some(u => u.uploadId === init.uploadId), 'listed after abort');
    await expectCode(v4.get(other), 404, 'NoSuchKey', 'an aborted upload left an object');
    console.log('ok - init, uploadPart, listParts, listUploads, abort answer as the service');

    const log = cloud.log();
    assert.ok(!log.includes(bearer), 'the bearer token appeared in the log');
    assert.ok(!log.includes(data.accessKeySecret), 'a secret appeared in the log');
  } catch (err) {
    failed = true;
    console.error(`not ok - ${err.stack || err.message}`);
    console.error(cloud.log().slice(-4000));
  } finally {
    cloud.child.kill('SIGTERM');
  }
  process.exit(failed ? 1 : 0);
}

main().catch(err => {
  console.error(`not ok - ${err.stack || err}`);
  process.exit(1);
});
