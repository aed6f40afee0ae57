// The protocol's own TypeScript client against quillfen-serve's /mcp: it connects
// (initialize, then notifications/initialized), lists the tools and calls ours.
// Prints what it got as one JSON line for test_service.py.
//
//   NODE_PATH=…/node_modules node mcp_client.cjs http://127.0.0.1:PORT/mcp '{"query": "…"}'
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StreamableHTTPClientTransport } = require("@modelcontextprotocol/sdk/client/streamableHttp.js");

async function main() {
    const client = new Client({ name: "quillfen-test", version: "1.0.0" });
    const transport = new StreamableHTTPClientTransport(new URL(process.argv[2]));
    await client.connect(transport);
    const { tools } = await client.listTools();
    const result = await client.callTool({
        name: "make_search_joke",
        arguments: JSON.parse(process.argv[3]),
    });
    console.log(JSON.stringify({
        server: client.getServerVersion(),
        protocolVersion: transport.protocolVersion,
        tools,
        content: result.content,
        isError: result.isError === true,
    }));
    await client.close();
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
