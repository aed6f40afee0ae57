// Checks every object in the manifests given against the Kubernetes API's own
// schema (the kubernetes-models package carries it), as an API server would before
// taking them: unknown kinds, missing or misspelt fields and wrong types fail.
//   NODE_PATH=FOLDER/node_modules node validate.cjs FILE.yaml...
"use strict";
const fs = require("fs");
const YAML = require("yaml");

let failed = 0;
for (const file of process.argv.slice(2)) {
    for (const document of YAML.parseAllDocuments(fs.readFileSync(file, "utf8"))) {
        const object = document.toJS();
        const name = `${file}: ${object.kind} ${object.metadata && object.metadata.name}`;
        try {
            const Model = require(`kubernetes-models/${object.apiVersion}/${object.kind}`)[object.kind];
            new Model(object).validate();
            console.log(`valid: ${name} (${object.apiVersion})`);
        } catch (error) {
            console.log(`INVALID: ${name}: ${error.message}`);
            failed = 1;
        }
    }
}
process.exit(failed);
