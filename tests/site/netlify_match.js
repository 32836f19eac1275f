// Answers requests with Netlify's own redirect matching (the netlify-redirector library):
// reads a _redirects file named by the first argument and request paths (with their query),
// one a line, on standard input; writes "STATUS ADDRESS" or "none" for each, one a line.
const fs = require("fs");
const redirector = require("netlify-redirector");

const rules = fs.readFileSync(process.argv[2], "utf8");
const requests = fs.readFileSync(0, "utf8").split("\n").filter((line) => line !== "");
redirector.parsePlain(rules, {}).then((matcher) => {
  for (const request of requests) {
    const question = request.indexOf("?");
    const match = matcher.match({
      scheme: "http",
      host: "localhost",
      path: question < 0 ? request : request.slice(0, question),
      query: question < 0 ? "" : request.slice(question + 1),
      getHeader: () => "",
      getCookie: () => "",
    });
    process.stdout.write(match ? `${match.status} ${match.to}\n` : "none\n");
  }
});
